// The patch run, as the patch controller reports it.
import { create } from "zustand";
import type { PatchProgress } from "../framework/commands/events";
import { quiet } from "./quiet";

export type PatchStatus = "idle" | "downloading" | "paused" | "error";

interface PatchFields {
  status: PatchStatus;
  bytesDownloaded: number;
  totalBytes: number;
  speedBps: number;
  etaSeconds: number;
  currentFile: string | null;
  chunksComplete: number;
  chunksTotal: number;
  errorMessage: string | null;
}

export interface PatchState extends PatchFields {
  updateProgress: (progress: PatchProgress) => void;
  setStatus: (status: PatchStatus) => void;
  setError: (message: string) => void;
  reset: () => void;
}

const initial: PatchFields = {
  status: "idle",
  bytesDownloaded: 0,
  totalBytes: 0,
  speedBps: 0,
  etaSeconds: 0,
  currentFile: null,
  chunksComplete: 0,
  chunksTotal: 0,
  errorMessage: null,
};

const PROGRESS_FIELDS = [
  "bytesDownloaded",
  "totalBytes",
  "speedBps",
  "etaSeconds",
  "currentFile",
  "chunksComplete",
  "chunksTotal",
] as const;

export const usePatchStore = create<PatchState>()(
  quiet((set) => ({
  ...initial,
  updateProgress: (progress) =>
    set((s) => {
      const next: Partial<PatchFields> = {};
      for (const key of PROGRESS_FIELDS) {
        if (key in progress) (next as Record<string, unknown>)[key] = progress[key] ?? (key === "currentFile" ? null : 0);
      }
      if (s.status !== "paused") {
        next.status = "downloading";
        next.errorMessage = null;
      }
      return next;
    }),
  setStatus: (status) => set({ status }),
  setError: (errorMessage) => set({ status: "error", errorMessage }),
  reset: () => set({ ...initial }),
  })),
);

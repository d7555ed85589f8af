// Diagnostics: recent errors (newest first, at most 50), the launcher version, a channel label.
import { create } from "zustand";
import { quiet } from "./quiet";

export interface ErrorRecord {
  errorCode: string;
  message: string;
  timestamp: string;
}

export const MAX_RECENT_ERRORS = 50;

export interface DiagnosticsState {
  recentErrors: ErrorRecord[];
  launcherVersion: string;
  channelInfo: string | null;
  addError: (record: ErrorRecord) => void;
  clearErrors: () => void;
  setLauncherVersion: (version: string) => void;
  setChannelInfo: (value: string | null) => void;
}

export const useDiagnosticsStore = create<DiagnosticsState>()(
  quiet((set) => ({
  recentErrors: [],
  launcherVersion: "...",
  channelInfo: null,
  addError: (record) => set((s) => ({ recentErrors: [record, ...s.recentErrors].slice(0, MAX_RECENT_ERRORS) })),
  clearErrors: () => set({ recentErrors: [] }),
  setLauncherVersion: (launcherVersion) => set({ launcherVersion }),
  setChannelInfo: (channelInfo) => set({ channelInfo }),
  })),
);

// The launcher's events as the page follows them: each name with its payload's shape and type.
// Subscriptions take only these names and hand each handler its event's payload type (`bridge.ts`);
// the commands test compares the names and the payloads' shapes with the launcher's table
// (`commands.json`).
import { type Carried, recordOf, reply } from "./shape";

export interface PatchProgress {
  bytesDownloaded: number;
  totalBytes: number;
  speedBps: number;
  etaSeconds: number;
  currentFile: string;
  chunksComplete: number;
  chunksTotal: number;
}

export interface PatchPaused {
  bytesDownloaded: number;
  totalBytes: number;
}

export interface PatchComplete {
  channel: string;
  version: string;
  filesPatched: number;
  duration: number;
}

export type PatchErrorCode =
  | "INSUFFICIENT_DISK"
  | "NETWORK_ERROR"
  | "CHUNK_HASH_MISMATCH"
  | "FILE_LOCKED"
  | "PERMISSION_DENIED"
  | "MANIFEST_MISMATCH"
  | "CDN_UNAVAILABLE"
  | "STAGING_CORRUPT";

export interface PatchError {
  code: PatchErrorCode;
  message: string;
  detail: string | null;
  recoverable: boolean;
}

export interface LockedFile {
  path: string;
}

export interface VerifyProgress {
  filesChecked: number;
  totalFiles: number;
  currentFile: string;
  percentComplete: number;
}

export interface InvalidFile {
  path: string;
  reason: "missing" | "corrupt" | "size-mismatch";
}

// A file found with a wrong size or content: `actualHash` is null when no digest was taken.
export interface CorruptFile {
  path: string;
  expectedHash: string;
  actualHash: string | null;
}

export interface VerifyReport {
  channel: string;
  version: string;
  totalFiles: number;
  okFiles: number;
  missingFiles: string[];
  corruptFiles: CorruptFile[];
  extraFiles: string[];
  durationMs: number;
}

export interface VerifyError {
  code: string;
  message: string;
}

export interface GameStartedPayload {
  pid: number;
  channel: string;
  version: string;
  launchedAt: string;
  clientCount: number;
}

export interface GameExitedPayload {
  pid: number;
  exitCode: number;
  duration: number;
  clientCount: number;
}

export interface GameCrashedPayload {
  pid: number;
  exitCode: number;
  signal: string | null;
  duration: number;
  clientCount: number;
}

export interface UpdateAvailable {
  mandatory: boolean;
  notes: string | null;
  version: string;
}

export interface UpdateProgress {
  bytesDownloaded: number;
  totalBytes: number;
  percent: number;
}

const { number, text } = reply;

export const corruptFile = recordOf<CorruptFile>()("CorruptFile", {
  path: text,
  expectedHash: text,
  actualHash: reply.optional(text),
});

export const verifyReport = recordOf<VerifyReport>()("VerifyReport", {
  channel: text,
  version: text,
  totalFiles: number,
  okFiles: number,
  missingFiles: reply.list(text),
  corruptFiles: reply.list(corruptFile),
  extraFiles: reply.list(text),
  durationMs: number,
});

const patchErrorCode = reply.oneOf(
  "INSUFFICIENT_DISK",
  "NETWORK_ERROR",
  "CHUNK_HASH_MISMATCH",
  "FILE_LOCKED",
  "PERMISSION_DENIED",
  "MANIFEST_MISMATCH",
  "CDN_UNAVAILABLE",
  "STAGING_CORRUPT",
);

export const launcherEvents = {
  "patch:progress": recordOf<PatchProgress>()("PatchProgress", {
    bytesDownloaded: number,
    totalBytes: number,
    speedBps: number,
    etaSeconds: number,
    currentFile: text,
    chunksComplete: number,
    chunksTotal: number,
  }),
  "patch:paused": recordOf<PatchPaused>()("PatchPaused", { bytesDownloaded: number, totalBytes: number }),
  "patch:error": recordOf<PatchError>()("PatchError", {
    code: patchErrorCode,
    message: text,
    detail: reply.optional(text),
    recoverable: reply.bool,
  }),
  "patch:locked-file": recordOf<LockedFile>()("LockedFile", { path: text }),
  "patch:complete": recordOf<PatchComplete>()("PatchComplete", { channel: text, version: text, filesPatched: number, duration: number }),
  "verify:progress": recordOf<VerifyProgress>()("VerifyProgress", {
    filesChecked: number,
    totalFiles: number,
    currentFile: text,
    percentComplete: number,
  }),
  "verify:file-invalid": recordOf<InvalidFile>()("InvalidFile", { path: text, reason: reply.oneOf("missing", "corrupt", "size-mismatch") }),
  "verify:complete": verifyReport,
  "verify:error": recordOf<VerifyError>()("VerifyError", { code: text, message: text }),
  "game:started": recordOf<GameStartedPayload>()("GameStartedPayload", {
    pid: number,
    channel: text,
    version: text,
    launchedAt: text,
    clientCount: number,
  }),
  "game:exited": recordOf<GameExitedPayload>()("GameExitedPayload", { pid: number, exitCode: number, duration: number, clientCount: number }),
  "game:crashed": recordOf<GameCrashedPayload>()("GameCrashedPayload", {
    pid: number,
    exitCode: number,
    signal: reply.optional(text),
    duration: number,
    clientCount: number,
  }),
  "update:available": recordOf<UpdateAvailable>()("UpdateAvailable", { mandatory: reply.bool, notes: reply.optional(text), version: text }),
  "update:download-progress": recordOf<UpdateProgress>()("UpdateProgress", { bytesDownloaded: number, totalBytes: number, percent: number }),
  // The update is installed; the launcher restarts.
  "update:ready": reply.none,
  // The window was hidden to the tray or shown again.
  "launcher://visibility": reply.oneOf("hidden", "shown"),
};

export type LauncherEvents = typeof launcherEvents;
export type EventName = keyof LauncherEvents;
export type EventPayload<E extends EventName> = Carried<LauncherEvents[E]>;

// Handlers by event name, each taking its event's payload.
export type EventHandlers = { [E in EventName]?: (payload: EventPayload<E>) => void };

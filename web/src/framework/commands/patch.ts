// Patch runs, repairs and the install checks of the patch engine.
import { arg, command, recordOf, reply } from "./declare";

export interface ChannelFolder {
  channel: string;
  installPath: string;
}

// Each settles when its run has ended; a failed run rejects with the patch error's JSON text.
export const startPatch = command("start_patch", { channel: arg.text, installPath: arg.path }, reply.none);
// The report as the verification gave it.
export const startRepair = command(
  "start_repair",
  { channel: arg.text, installPath: arg.path, report: arg.record<unknown>(reply.record("VerifyReport")) },
  reply.none,
);

export const pausePatch = command("pause_patch", {}, reply.none);
// Lifts a pause of the running patch (a stopped run starts again with `startPatch`).
export const resumePatch = command("resume_patch", {}, reply.none);
export const cancelPatch = command("cancel_patch", {}, reply.none);

// A channel's interrupted download, as its session file holds it.
export interface DownloadSession {
  channel: string;
  targetVersion: string;
  totalBytes: number;
  completedChunkHashes: string[];
  bytesDownloaded: number;
}

export const getPatchSession = command(
  "get_patch_session",
  { channel: arg.text },
  reply.optional(
    recordOf<DownloadSession>()("DownloadSessionFile", {
      channel: reply.text,
      targetVersion: reply.text,
      totalBytes: reply.number,
      completedChunkHashes: reply.list(reply.text),
      bytesDownloaded: reply.number,
    }),
  ),
);

// What the launcher found of a channel's installation against the channel's manifest.
export interface RemoteInstallState {
  state: string;
  remoteVersion: string;
  filesValid: boolean;
  missingFiles: number;
  wrongSizeFiles: number;
  totalFiles: number;
}

export const checkInstallStateRemote = command(
  "check_install_state_remote",
  { channel: arg.text, installPath: arg.path, installedVersion: arg.optText },
  recordOf<RemoteInstallState>()("RemoteInstallState", {
    state: reply.text,
    remoteVersion: reply.text,
    filesValid: reply.bool,
    missingFiles: reply.number,
    wrongSizeFiles: reply.number,
    totalFiles: reply.number,
  }),
);

// The installation checked against its own `.manifest.json`; without one there is no
// `missingList`.
export interface InstallCheck {
  missingFiles: number;
  missingList?: string[];
  reason: string;
  totalFiles: number;
  valid: boolean;
}

export const checkInstallValid = command(
  "check_install_valid",
  { installPath: arg.path },
  recordOf<InstallCheck>()("InstallCheck", {
    missingFiles: reply.number,
    missingList: reply.omittable(reply.list(reply.text)),
    reason: reply.text,
    totalFiles: reply.number,
    valid: reply.bool,
  }),
);

export interface ExpectedFile {
  path: string;
  size: number;
}

// The folder compared with a list of files by presence and size.
export interface RemoteFileValidation {
  missingFiles: number;
  missingList: string[];
  totalFiles: number;
  valid: boolean;
  wrongSizeFiles: number;
}

export const validateRemoteFiles = command(
  "validate_remote_files",
  {
    installPath: arg.path,
    expectedFiles: arg.record<ExpectedFile[]>(reply.list(recordOf<ExpectedFile>()("ExpectedFile", { path: reply.text, size: reply.number }))),
  },
  recordOf<RemoteFileValidation>()("RemoteFileValidation", {
    missingFiles: reply.number,
    missingList: reply.list(reply.text),
    totalFiles: reply.number,
    valid: reply.bool,
    wrongSizeFiles: reply.number,
  }),
);

// Verification of an installation's files; the run reports through the verify events.
import { arg, command, keysOf, reply } from "./declare";

export interface VerifyProgress {
  filesChecked: number;
  totalFiles: number;
  currentFile: string;
  percentComplete: number;
}

export interface CorruptFile {
  path: string;
  expectedHash: string;
  actualHash: string;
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

export interface InvalidFile {
  path: string;
  reason: string;
}

export const startVerify = command("start_verify", { channel: arg.text, installPath: arg.path }, reply.none);
export const cancelVerify = command("cancel_verify", {}, reply.none);
// The last verification's report, or null before the first.
export const getVerifyReport = command(
  "get_verify_report",
  {},
  reply.optional(
    reply.record<VerifyReport>(
      "VerifyReport",
      keysOf<VerifyReport>()(
        "channel",
        "version",
        "totalFiles",
        "okFiles",
        "missingFiles",
        "corruptFiles",
        "extraFiles",
        "durationMs",
      ),
    ),
  ),
);

// Verification of an installation's files; the run reports through the verify events.
import { invokeCommand } from "../bridge";
import type { ChannelFolder } from "./patch";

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

export const startVerify = (args: ChannelFolder) => invokeCommand<null>("start_verify", args);
export const cancelVerify = () => invokeCommand<null>("cancel_verify");

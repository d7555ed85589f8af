// Patch runs, repairs and the install checks of the patch engine.
import { invokeCommand } from "../bridge";

export interface ChannelFolder {
  channel: string;
  installPath: string;
}

// Each settles when its run has ended; a failed run rejects with the patch error's JSON text.
export const startPatch = (args: ChannelFolder) => invokeCommand<null>("start_patch", args);
export const startRepair = (args: ChannelFolder & { report: unknown }) => invokeCommand<null>("start_repair", args);

export const pausePatch = () => invokeCommand<null>("pause_patch");
export const cancelPatch = () => invokeCommand<null>("cancel_patch");

// What the launcher found of a channel's installation against the channel's manifest.
export interface RemoteInstallState {
  state: string;
  remoteVersion?: string | null;
  filesValid: boolean;
  missingFiles?: number;
  wrongSizeFiles?: number;
  totalFiles?: number;
}

export const checkInstallStateRemote = (args: ChannelFolder & { installedVersion: string | null }) =>
  invokeCommand<RemoteInstallState | null>("check_install_state_remote", args);

// The installation checked against its own `.manifest.json`.
export const checkInstallValid = (args: { installPath: string }) =>
  invokeCommand<{ valid?: boolean } | null>("check_install_valid", args);

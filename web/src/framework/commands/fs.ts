// Installation folders on disk: free space, caches, opening, uninstalling, and an older
// launcher's installations and leftovers.
import { invokeCommand } from "../bridge";
import type { ChannelFolder } from "./patch";

export interface DiskSpaceInfo {
  available?: number;
  sufficient?: boolean;
}

export const checkDiskSpace = (args: { path: string; requiredBytes: number }) =>
  invokeCommand<DiskSpaceInfo | null>("check_disk_space", args);

export const openPath = (args: { path: string }) => invokeCommand<null>("open_path", args);
export const clearStaging = (args: { channel: string }) => invokeCommand<null>("clear_staging", args);
export const clearAllCache = () => invokeCommand<null>("clear_all_cache");
export const uninstallChannel = (args: ChannelFolder) => invokeCommand<null>("uninstall_channel", args);

// The older launcher's installations (the reader checks their shape).
export const detectLegacyInstalls = () => invokeCommand<unknown>("detect_legacy_installs");

// Files in the folder that the channel's manifest does not list (the reader checks their shape).
export const scanInstallExtras = (args: { installPath: string; channel: string; allowedFiles: string[] }) =>
  invokeCommand<unknown>("scan_install_extras", args);

export interface RemovalResult {
  removed?: unknown;
  failed?: unknown;
}

export const deleteInstallFiles = (args: { installPath: string; files: string[] }) =>
  invokeCommand<RemovalResult | null>("delete_install_files", args);

export interface LegacyItem {
  name: string;
  kind: "file" | "dir" | string;
  path: string;
}

export interface LegacyAppDataReport {
  present?: boolean;
  items?: LegacyItem[];
}

export const inspectLegacyAppdata = () => invokeCommand<LegacyAppDataReport | null>("inspect_legacy_appdata");
export const cleanupLegacyAppdata = () => invokeCommand<RemovalResult | null>("cleanup_legacy_appdata");

// Installation folders on disk: free space, caches, opening, uninstalling, and an older
// launcher's installations and leftovers.
import { arg, command, recordOf, reply } from "./declare";

export interface DiskSpaceInfo {
  available: number;
  sufficient: boolean;
}

export const checkDiskSpace = command(
  "check_disk_space",
  { path: arg.path, requiredBytes: arg.u64 },
  recordOf<DiskSpaceInfo>()("DiskSpaceInfo", { available: reply.number, sufficient: reply.bool }),
);

export const openPath = command("open_path", { path: arg.path }, reply.none);
export const clearStaging = command("clear_staging", { channel: arg.text }, reply.none);
export const clearAllCache = command("clear_all_cache", {}, reply.none);
export const uninstallChannel = command("uninstall_channel", { channel: arg.text, installPath: arg.path }, reply.none);

// The older launcher's installations (the reader checks their shape).
export const detectLegacyInstalls = command("detect_legacy_installs", {}, reply.as<unknown>(reply.list(reply.record("LegacyInstall"))));

// Files in the folder that the channel's manifest does not list (the reader checks their shape).
export const scanInstallExtras = command(
  "scan_install_extras",
  { installPath: arg.path, channel: arg.text, allowedFiles: arg.optTextList },
  reply.as<unknown>(reply.list(reply.record("ExtraFile"))),
);

export interface RemovalResult {
  removed: string[];
  failed: string[];
}

const cleanupResult = recordOf<RemovalResult>()("CleanupResult", { removed: reply.list(reply.text), failed: reply.list(reply.text) });

export const deleteInstallFiles = command(
  "delete_install_files",
  { installPath: arg.path, files: arg.textList },
  cleanupResult,
);

export interface LegacyItem {
  name: string;
  kind: "file" | "dir" | string;
  path: string;
}

export interface LegacyAppDataReport {
  present: boolean;
  items: LegacyItem[];
}

export const inspectLegacyAppdata = command(
  "inspect_legacy_appdata",
  {},
  recordOf<LegacyAppDataReport>()("LegacyAppDataReport", {
    present: reply.bool,
    items: reply.list(recordOf<LegacyItem>()("LegacyAppDataItem", { name: reply.text, kind: reply.text, path: reply.text })),
  }),
);
export const cleanupLegacyAppdata = command("cleanup_legacy_appdata", {}, cleanupResult);
// Removes the older launcher's leftover files from an installation folder.
export const cleanupLegacyFiles = command(
  "cleanup_legacy_files",
  { installPath: arg.path },
  cleanupResult,
);

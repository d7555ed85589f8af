// The install location panel's folder rule: a channel's installation folder is the parent folder
// and the channel's folder name ("Live", "Test Center", "Dev", else the channel's own name), with
// no community folder between them.
import { channelFolderLabel } from "../../lib/channels";

export const LOCATION_REQUIRED_BYTES = 15e9;
const GIB = 1073741824;

function trimTrailingSeparators(path: string): string {
  let end = path.length;
  while (end > 1 && (path[end - 1] === "/" || path[end - 1] === "\\")) end--;
  return path.slice(0, end);
}

// "{parent}/{folder name}".
export function locationFolder(parent: string, channel: string): string {
  const base = trimTrailingSeparators(parent);
  return `${base === "/" ? "" : base}/${channelFolderLabel(channel)}`;
}

// The parent shown for an installation folder: the folder without a trailing separator and the
// channel's folder name (compared exactly), else the folder unchanged. A "\" counts as a separator
// too, for folders written by an older launcher.
export function locationParent(installPath: string, channel: string | null): string {
  if (!channel) return installPath;
  const name = channelFolderLabel(channel);
  if (installPath.length <= name.length || !installPath.endsWith(name)) return installPath;
  const sep = installPath[installPath.length - name.length - 1];
  if (sep !== "/" && sep !== "\\") return installPath;
  const parent = installPath.slice(0, installPath.length - name.length - 1);
  return parent === "" ? "/" : parent;
}

// Free space in GB with one decimal.
export function formatFreeSpace(bytes: number): string {
  return `${(bytes / GIB).toFixed(1)} GB`;
}

// Installation folders: the target folder of a channel under a parent folder, and the parent
// folder derived back from a stored installation folder. Paths are joined with "/"; a stored
// path may hold "\" separators too (written on another system or by an older launcher).
import { channelFolderLabel, COMMUNITY_FOLDER } from "./channels";

const SEP = /[\\/]/;

function trimTrailingSeparators(path: string): string {
  let end = path.length;
  while (end > 0 && SEP.test(path[end - 1])) end--;
  return path.slice(0, end);
}

// "{parent}/Vexmoor/{label}", one "/" between the parts.
export function installTarget(parent: string, channel: string): string {
  return `${trimTrailingSeparators(parent)}/${COMMUNITY_FOLDER}/${channelFolderLabel(channel)}`;
}

// The parent folder of a stored installation folder: the part before a trailing
// "{sep}Vexmoor{sep}{label}", else before a trailing "{sep}{label}", else the whole path.
// A root left empty by the cut ("/Live") is "/".
export function parentFromStoredPath(stored: string, channel: string): string {
  const label = channelFolderLabel(channel);
  const cut = (rest: string) => (rest === "" ? "/" : rest);
  const parts = stored.split(SEP);
  const n = parts.length;
  if (n >= 3 && parts[n - 1] === label && parts[n - 2] === COMMUNITY_FOLDER) {
    return cut(stored.slice(0, stored.length - label.length - COMMUNITY_FOLDER.length - 2));
  }
  if (n >= 2 && parts[n - 1] === label) return cut(stored.slice(0, stored.length - label.length - 1));
  return stored;
}

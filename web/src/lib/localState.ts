// Lookups in the launcher's kept state as `get_local_state` answers it, which may be damaged.
import type { LocalStateSnapshot } from "../framework/commands/state";

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// The stored installation folder of a channel (keys compare exactly), or null.
export function storedInstallPath(state: LocalStateSnapshot | null | undefined, channel: string): string | null {
  const paths = state?.installPaths;
  if (!isObject(paths)) return null;
  const path = paths[channel];
  return typeof path === "string" && path !== "" ? path : null;
}

// The stored installed version of a channel, or null.
export function storedInstalledVersion(state: LocalStateSnapshot | null | undefined, channel: string): string | null {
  const manifests = state?.installedManifests;
  if (!isObject(manifests)) return null;
  const record = manifests[channel];
  return isObject(record) && typeof record.version === "string" ? record.version : null;
}

// The page's own reading of a channel manifest on the update server (for the install size), the
// plan it makes of it, and a 30-second cache emptied by a channel pick.
import { create } from "zustand";
import { updateHost } from "./config";
import { errorText } from "./errorText";
import { logger } from "./logger";

export const MANIFEST_CACHE_MS = 30000;
export const MANIFEST_FETCH_LIMIT_MS = 15000;
export const UNREACHABLE_TEXT = "The update server is temporarily unreachable. Please try again in a few minutes.";
export const INVALID_TEXT = "The update server returned an invalid response. Please try again in a few minutes.";

export interface ManifestChunk {
  index: number;
  offset: number;
  size: number;
  sha256: string;
  url: string;
}

export interface ManifestFile {
  path: string;
  size: number;
  sha256: string;
  chunks: ManifestChunk[];
}

export interface ManifestPlan {
  schemaVersion: number;
  channel: string;
  version: string;
  buildId: string;
  generatedAt: string;
  totalSize: number;
  files: ManifestFile[];
}

// The manifest file of a channel (by its name in capitals).
export function manifestFile(channel: string): string {
  switch (channel.toUpperCase()) {
    case "TC":
    case "PTU":
    case "TEST":
      return "/manifest-tc.json";
    case "DEV":
      return "/manifest-dev.json";
    default:
      return "/manifest.json";
  }
}

export function manifestUrl(channel: string): string {
  return `${updateHost()}/updater${manifestFile(channel)}`;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function finiteSize(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0;
}

// A version text with every character other than A-Z, a-z, 0-9, "." and "-" replaced by "-"
// (one "-" per character, as the launcher does).
export function sanitizeVersion(text: string): string {
  return text.replace(/[^A-Za-z0-9.-]/gu, "-");
}

// The version the launcher records for an installation of this plan: it ignores the manifest's
// own `version` and takes the update time.
export function launcherVersionOf(plan: ManifestPlan): string {
  return sanitizeVersion(plan.generatedAt);
}

// The plan of a manifest body; null when the body has no `files` list or no text `updatedAt`.
export function buildManifestPlan(body: unknown, channel: string): ManifestPlan | null {
  if (!isObject(body) || !Array.isArray(body.files) || typeof body.updatedAt !== "string") return null;
  const updatedAt = body.updatedAt;
  const version =
    typeof body.version === "string" && body.version !== "" ? body.version : sanitizeVersion(updatedAt);
  const files: ManifestFile[] = [];
  for (const entry of body.files) {
    if (!isObject(entry)) continue;
    const url = entry.url;
    if (typeof url !== "string" || url === "" || url === "TODO_UPLOAD_URL") continue;
    const size = finiteSize(entry.size);
    const md5 = typeof entry.md5 === "string" ? entry.md5 : "";
    files.push({
      path: typeof entry.name === "string" ? entry.name : "",
      size,
      sha256: md5,
      chunks: [{ index: 0, offset: 0, size, sha256: md5, url }],
    });
  }
  return {
    schemaVersion: 1,
    channel,
    version,
    buildId: "updater",
    generatedAt: updatedAt,
    totalSize: files.reduce((sum, f) => sum + f.size, 0),
    files,
  };
}

// The plans fetched in the last 30 s, by channel.
const manifestCache = create<{ plans: ReadonlyMap<string, { plan: ManifestPlan; expiresAt: number }> }>(() => ({
  plans: new Map(),
}));

export function clearManifestCache(): void {
  manifestCache.setState({ plans: new Map() });
}

// The failure of a fetch that could not be made or read (or ran out of time), logged.
function unreachable(url: string, timedOut: boolean, cause: unknown): Error {
  const error = timedOut ? `timed out after ${MANIFEST_FETCH_LIMIT_MS / 1000} s` : errorText(cause);
  logger.warn("manifest", "Updater manifest fetch failed", { manifestUrl: url, error });
  return new Error(UNREACHABLE_TEXT, { cause });
}

// The channel's plan, from the cache while it is fresh. Fails with a player-facing text; a fetch
// that has not finished within 15 s counts as unreachable. Failures are not cached.
export async function fetchChannelManifest(channel: string): Promise<ManifestPlan> {
  const key = `${channel}:latest`;
  const hit = manifestCache.getState().plans.get(key);
  if (hit && hit.expiresAt > Date.now()) return hit.plan;

  const url = manifestUrl(channel);
  logger.info("manifest", "Fetching updater manifest", { channel, manifestUrl: url });
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), MANIFEST_FETCH_LIMIT_MS);
  let text: string;
  try {
    let res: Response;
    try {
      res = await fetch(url, { method: "GET", cache: "no-store", signal: abort.signal });
    } catch (e) {
      throw unreachable(url, abort.signal.aborted, e);
    }
    if (res.status < 200 || res.status > 299) {
      logger.warn("manifest", "Updater manifest returned non-OK status", { manifestUrl: url, status: res.status });
      throw new Error(UNREACHABLE_TEXT);
    }
    try {
      text = await res.text();
    } catch (e) {
      throw unreachable(url, abort.signal.aborted, e);
    }
  } finally {
    clearTimeout(timer);
  }

  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch (e) {
    logger.warn("manifest", "Updater manifest body is not valid JSON", { manifestUrl: url, error: errorText(e) });
    throw new Error(INVALID_TEXT, { cause: e });
  }
  const plan = buildManifestPlan(body, channel);
  if (!plan) {
    logger.warn("manifest", "Updater manifest has an unexpected shape", { manifestUrl: url });
    throw new Error(INVALID_TEXT);
  }
  const entry = { plan, expiresAt: Date.now() + MANIFEST_CACHE_MS };
  manifestCache.setState((s) => ({ plans: new Map(s.plans).set(key, entry) }));
  return plan;
}

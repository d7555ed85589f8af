// Older launchers' installations as the migration dialog reads them.

export interface DetectedInstall {
  channel: string;
  legacyFolder: string;
  sourcePath: string;
  sourceCfg: string;
}

export interface ExtraFile {
  path: string;
  size: number;
}

export interface AdoptedInstall {
  channel: string;
  sourcePath: string;
  extras: ExtraFile[];
  toRemove: ReadonlySet<string>;
}

// The page's name of a channel tag: the tag in lower case ("TC" is "tc").
export function channelNameOf(tag: string): string {
  return tag.toLowerCase();
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// The well-formed entries of `detect_legacy_installs`.
export function readDetected(answer: unknown): DetectedInstall[] {
  if (!Array.isArray(answer)) throw new Error("detect_legacy_installs did not answer a list");
  return answer.filter(isRecord).flatMap((r) =>
    typeof r.channel === "string" && r.channel !== "" && typeof r.sourcePath === "string" && r.sourcePath !== ""
      ? [{ channel: r.channel, legacyFolder: String(r.legacyFolder ?? ""), sourcePath: r.sourcePath, sourceCfg: String(r.sourceCfg ?? "") }]
      : [],
  );
}

// The well-formed entries of `scan_install_extras`.
export function readExtras(answer: unknown): ExtraFile[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(isRecord).flatMap((r) =>
    typeof r.path === "string" && r.path !== "" ? [{ path: r.path, size: typeof r.size === "number" && r.size >= 0 ? r.size : 0 }] : [],
  );
}

export const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

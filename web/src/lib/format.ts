// Formatters shared by the screens.

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;
export type SizeUnit = (typeof UNITS)[number];

// "0 B" for 0; otherwise n / 1024^k with one decimal and its unit, k the whole part of log1024(n)
// kept within B and `largest` (GB unless said otherwise).
export function formatBytes(n: number, largest: SizeUnit = "GB"): string {
  if (!Number.isFinite(n) || n === 0) return "0 B";
  const abs = Math.abs(n);
  let k = Math.floor(Math.log(abs) / Math.log(1024));
  k = Math.max(0, Math.min(k, UNITS.indexOf(largest)));
  return `${(n / 1024 ** k).toFixed(1)} ${UNITS[k]}`;
}

// A time left: "{h}h {m}m" from one hour, "{m}m {s}s" from one minute, else "{s}s"; whole units
// rounded down.
export function formatEta(seconds: number): string {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

// The share of a download in whole percent; 0 when the total is 0.
export function percentOf(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.round((done / total) * 100);
}

// Formatters shared by the screens.

const UNITS = ["B", "KB", "MB", "GB"] as const;

// "0 B" for 0; otherwise n / 1024^k with one decimal and its unit, k the whole part of log1024(n).
export function formatBytes(n: number): string {
  if (!Number.isFinite(n) || n === 0) return "0 B";
  const abs = Math.abs(n);
  let k = Math.floor(Math.log(abs) / Math.log(1024));
  k = Math.max(0, Math.min(k, UNITS.length - 1));
  return `${(n / 1024 ** k).toFixed(1)} ${UNITS[k]}`;
}

// Texts and small rules of the Support screen that do not draw anything.

// The age of the saved session file: "unknown" without one; seconds, then whole minutes, hours
// and days, each with its remainder dropped.
export function formatAge(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return "unknown";
  const s = Math.max(0, Math.floor(seconds));
  if (s < 60) return `${s}s ago`;
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86400) return `${Math.floor(s / 3600)}h ago`;
  return `${Math.floor(s / 86400)}d ago`;
}

// A non-empty text, or null.
export function presentText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

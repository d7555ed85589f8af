// How the Debug console writes log entries: the time of day of a row and the lines of
// "Copy logs".
import type { LogEntry, LogLevel } from "../../lib/logger";
import { maskTokens } from "./mask";

export type LevelFilter = "all" | LogLevel;

export const LOG_VIEW_LIMIT = 500;

// Hours, minutes, seconds and milliseconds of the ISO timestamp (UTC).
export function timeOfDay(timestamp: string): string {
  return timestamp.slice(11, 23);
}

export function filterEntries(entries: LogEntry[], level: LevelFilter, text: string): LogEntry[] {
  const needle = text.toLowerCase();
  return entries.filter(
    (e) =>
      (level === "all" || e.level === level) &&
      (needle === "" || e.module.toLowerCase().includes(needle) || e.message.toLowerCase().includes(needle)),
  );
}

// The data of an entry as the console shows it: compact JSON with tokens masked.
export function dataText(entry: LogEntry): string | null {
  if (entry.data === undefined) return null;
  try {
    return JSON.stringify(maskTokens(entry.data));
  } catch {
    return String(entry.data);
  }
}

export function copyLine(entry: LogEntry): string {
  const head = `${entry.timestamp} [${entry.level.toUpperCase()}] [${entry.module}] ${entry.message}`;
  const data = dataText(entry);
  return data === null ? head : `${head} ${data}`;
}

// Appends an entry, dropping the oldest past the limit.
export function appendBounded(list: LogEntry[], entry: LogEntry, limit = LOG_VIEW_LIMIT): LogEntry[] {
  const next = [...list, entry];
  return next.length > limit ? next.slice(next.length - limit) : next;
}

// Writes a text to the clipboard; a failure is not reported.
export function writeClipboard(text: string): void {
  try {
    void navigator.clipboard?.writeText(text).catch(() => {});
  } catch {
    // not reported
  }
}

// The page's logger: every record goes to the launcher's log (without waiting) and into a ring of
// the last 500 records that subscribers follow live. Never throws to the caller.
import { create } from "zustand";
import { writeLog, type LogLevelNumber } from "../framework/log";

export type LogLevel = "debug" | "info" | "warn" | "error";

export interface LogEntry {
  level: LogLevel;
  module: string;
  message: string;
  data?: Record<string, unknown>;
  timestamp: string;
}

export const LOG_RING_SIZE = 500;

const LEVEL_NUMBER: Record<LogLevel, LogLevelNumber> = { debug: 2, info: 3, warn: 4, error: 5 };

type Subscriber = (entry: LogEntry) => void;

// The ring, oldest first, and who follows it.
const logState = create<{ ring: readonly LogEntry[]; subscribers: ReadonlySet<Subscriber> }>(() => ({
  ring: [],
  subscribers: new Set(),
}));

// Absent or null: no data; an error: its message and name; a plain object: as it is;
// anything else: { value }.
export function normalizeLogData(data: unknown): Record<string, unknown> | undefined {
  if (data === undefined || data === null) return undefined;
  if (data instanceof Error) return { message: data.message, name: data.name };
  if (typeof data === "object" && !Array.isArray(data)) return data as Record<string, unknown>;
  return { value: data };
}

// The text forwarded to the launcher: "[category] message" and, with data, one blank and the
// data as compact JSON. Throws when the data cannot be turned into JSON.
export function forwardText(entry: Pick<LogEntry, "module" | "message" | "data">): string {
  const head = `[${entry.module}] ${entry.message}`;
  return entry.data === undefined ? head : `${head} ${JSON.stringify(entry.data)}`;
}

function log(level: LogLevel, module: string, message: string, data?: unknown): void {
  let entry: LogEntry;
  try {
    entry = { level, module, message: String(message), timestamp: new Date().toISOString() };
    const normalized = normalizeLogData(data);
    if (normalized !== undefined) entry.data = normalized;
  } catch {
    return;
  }
  try {
    writeLog(LEVEL_NUMBER[level], forwardText(entry)).catch(() => {});
  } catch {
    // A forward that cannot be made (data not JSON, no bridge) is dropped.
  }
  logState.setState((s) => ({ ring: [...s.ring.slice(1 - LOG_RING_SIZE), entry] }));
  for (const subscriber of logState.getState().subscribers) {
    try {
      subscriber(entry);
    } catch {
      // A failing subscriber does not stop the others.
    }
  }
}

export const logger = {
  debug: (module: string, message: string, data?: unknown) => log("debug", module, message, data),
  info: (module: string, message: string, data?: unknown) => log("info", module, message, data),
  warn: (module: string, message: string, data?: unknown) => log("warn", module, message, data),
  error: (module: string, message: string, data?: unknown) => log("error", module, message, data),
};

// Calls the listener with each new entry; returns the operation removing it.
export function subscribeLog(listener: (entry: LogEntry) => void): () => void {
  const wrapped: Subscriber = (e) => listener(e);
  logState.setState((s) => ({ subscribers: new Set(s.subscribers).add(wrapped) }));
  return () => {
    logState.setState((s) => {
      const subscribers = new Set(s.subscribers);
      subscribers.delete(wrapped);
      return { subscribers };
    });
  };
}

// A copy of the ring, oldest first.
export function getLogSnapshot(): LogEntry[] {
  return logState.getState().ring.slice();
}

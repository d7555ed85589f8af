// The one way of turning a failure into text: `errorText`, the failure's own text as it is logged,
// and what it means for the player (`explainError`, `playerErrorText`): one sentence in the
// player's words, with the launcher's or the server's own text after it as the detail. Every
// place that logs or shows a failure uses these.
import { ApiError } from "./api/errors";

export interface ExplainedError {
  // What happened, for the player.
  summary: string;
  // The raw text behind it (null when the summary is that text).
  detail: string | null;
}

const UNREACHABLE = "The server cannot be reached. Check your internet connection and try again.";
const SERVER_TROUBLE = "The server is having trouble right now. Please try again in a few minutes.";
const SOMETHING_WRONG = "Something went wrong.";

// Failures of the system, by the number the launcher puts in "(os error N)" (POSIX and Windows
// numbers) or by the system's own words.
const OS_FAILURES: { numbers: number[]; words: RegExp; summary: string }[] = [
  {
    numbers: [13, 1, 5],
    words: /permission denied|access is denied|operation not permitted/i,
    summary: "The launcher was not allowed to use these files. Check the folder's permissions, or choose a folder you own.",
  },
  {
    numbers: [28, 112],
    words: /no space left|not enough space/i,
    summary: "There is not enough free disk space. Free up space or choose a different drive.",
  },
  // A file held by a program (a running client's executable, a file it keeps open).
  {
    numbers: [26, 32, 33],
    words: /text file busy|being used by another process|another process has locked/i,
    summary: "A file is in use by another program. Close the game and try again.",
  },
  // A folder the system holds: a mount point, or another folder in use by the system (POSIX
  // EBUSY; Windows's "The directory cannot be removed").
  {
    numbers: [16],
    words: /device or resource busy|directory cannot be removed/i,
    summary: "The folder is in use by the system (it may be a mount point) and cannot be removed or changed.",
  },
  { numbers: [30], words: /read-only file system/i, summary: "This folder is read-only, so the launcher cannot write to it." },
  { numbers: [2, 3], words: /no such file or directory|cannot find the (file|path)/i, summary: "A file or folder the launcher needs is missing." },
];

// Patch errors whose own message is a raw text (a parser's or the file system's), by code.
const PATCH_CODE_SUMMARIES: Record<string, string> = {
  MANIFEST_MISMATCH: "The update server sent a list of game files the launcher cannot read. Please try again later.",
  STAGING_CORRUPT: "The launcher's own record of this installation is damaged. Use Repair in the Library to fix it.",
};

// A patch error says what the launcher was doing ("Cannot write to install folder"); when its
// detail names a failure of the system the page knows (a full disk, a refused or busy file), that
// failure is what the player needs to hear.
function explainPatchError(r: PatchErrorRecord): ExplainedError {
  const summary = PATCH_CODE_SUMMARIES[r.code] ?? (r.detail === null ? null : knownOsFailure(r.detail));
  if (!summary) return { summary: r.message, detail: r.detail };
  return { summary, detail: r.detail === null ? r.message : `${r.message} (${r.detail})` };
}

const NETWORK_WORDS = /failed to fetch|load failed|networkerror|network error|fetch failed|connection (refused|failed|reset)|could not connect|timed out/i;

// The failure's own text: a text as it stands (a launcher command fails with its error text, a
// patch error's JSON included), else an error's message, else its JSON or string form.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  if (error === null || error === undefined) return "";
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

// A failure that carries no text of its own (an object without a message).
const textless = (error: unknown) =>
  typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message !== "string";

export interface PatchErrorRecord {
  code: string;
  message: string;
  detail: string | null;
}

// A launcher patch error record ({code, message, detail, recoverable}) read from a command's
// error text; null for any other text.
export function readPatchError(text: string): PatchErrorRecord | null {
  const t = text.trim();
  if (!t.startsWith("{")) return null;
  try {
    const r: unknown = JSON.parse(t);
    if (typeof r !== "object" || r === null || Array.isArray(r)) return null;
    const { code, message, detail } = r as { code?: unknown; message?: unknown; detail?: unknown };
    if (typeof code !== "string" || typeof message !== "string" || message === "") return null;
    return { code, message, detail: typeof detail === "string" && detail !== "" ? detail : null };
  } catch {
    return null;
  }
}

function statusSummary(status: number): string {
  if (status >= 500) return SERVER_TROUBLE;
  if (status === 429) return "Too many requests. Please wait a moment and try again.";
  if (status === 401 || status === 403) return "The server refused the request. Please sign in again.";
  if (status === 404) return "The server does not offer this right now. Please try again later.";
  return "The server could not handle the request.";
}

const osErrorNumber = (text: string) => {
  const n = /\(os error (\d+)\)/.exec(text);
  return n ? Number(n[1]) : null;
};

// The summary of a system failure the page has its own words for, or null.
function knownOsFailure(text: string): string | null {
  const number = osErrorNumber(text);
  return OS_FAILURES.find((f) => (number !== null && f.numbers.includes(number)) || f.words.test(text))?.summary ?? null;
}

function osFailure(text: string): string | null {
  return knownOsFailure(text) ?? (osErrorNumber(text) !== null ? "The system refused the operation." : null);
}

export function explainError(error: unknown): ExplainedError {
  const text = errorText(error).trim();
  if (text === "") return { summary: SOMETHING_WRONG, detail: null };
  if (error instanceof ApiError && /^Request failed with status \d+$/.test(text))
    return { summary: statusSummary(error.statusCode), detail: text };
  if (error instanceof ApiError) return { summary: text, detail: null }; // the server's own words
  if (textless(error)) return { summary: SOMETHING_WRONG, detail: text };
  const record = readPatchError(text);
  if (record) return explainPatchError(record);
  if (error instanceof TypeError || NETWORK_WORDS.test(text)) return { summary: UNREACHABLE, detail: text };
  const os = osFailure(text);
  if (os) return { summary: os, detail: text };
  return { summary: text, detail: null };
}

// A failure's message: the text itself, or an object's non-empty `message`; null when it has none.
function messageOf(error: unknown): string | null {
  const m = typeof error === "object" && error !== null ? (error as { message?: unknown }).message : error;
  return typeof m === "string" && m !== "" ? m : null;
}

// The summary followed by the detail: "{summary} Details: {detail}". A failure without a message
// of its own shows `fallback` when one is given.
export function playerErrorText(error: unknown, fallback?: string): string {
  if (fallback !== undefined && messageOf(error) === null) return fallback;
  const { summary, detail } = explainError(error);
  return detail === null ? summary : `${summary} Details: ${detail}`;
}

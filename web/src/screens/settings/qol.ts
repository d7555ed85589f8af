// The quality-of-life schema as the page reads it, the groups it draws and the value conversions
// of its controls.

export type QolKind = "bool" | "int" | "float" | "string" | "enum";
import type { QolValue } from "../../framework/commands/qol";

export type { QolValue };

export interface QolEntry {
  category: string;
  kind: QolKind | string;
  display_name: string;
  description: string;
  default: unknown;
  range: [number, number] | null;
  enum: unknown[] | null;
  deprecated: boolean;
  advanced: boolean;
}

export interface QolSchema {
  categories: string[];
  keys: Record<string, QolEntry>;
}

export const QOL_VISIBLE_KEYS: ReadonlySet<string> = new Set(["fpsLimit"]);
export const QOL_WRITE_DELAY_MS = 350;

export interface QolGroup {
  category: string;
  entries: { key: string; entry: QolEntry }[];
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// The schema's fields the page uses, or null when the answer does not have its shape.
export function readSchema(answer: unknown): QolSchema | null {
  if (!isRecord(answer) || !isRecord(answer.keys)) return null;
  const categories = Array.isArray(answer.categories) ? answer.categories.filter((c): c is string => typeof c === "string") : [];
  const keys: Record<string, QolEntry> = {};
  for (const [key, raw] of Object.entries(answer.keys)) {
    if (!isRecord(raw)) continue;
    const range = Array.isArray(raw.range) && raw.range.length === 2 && raw.range.every((n) => typeof n === "number") ? (raw.range as [number, number]) : null;
    keys[key] = {
      category: typeof raw.category === "string" ? raw.category : "",
      kind: typeof raw.kind === "string" ? raw.kind : "string",
      display_name: typeof raw.display_name === "string" ? raw.display_name : key,
      description: typeof raw.description === "string" ? raw.description : "",
      default: raw.default,
      range,
      enum: Array.isArray(raw.enum) ? raw.enum : null,
      deprecated: raw.deprecated === true,
      advanced: raw.advanced === true,
    };
  }
  return { categories, keys };
}

// One group per category in the schema's order, then categories it does not name; only visible
// keys, deprecated and advanced ones only when asked for; empty groups dropped.
export function groupEntries(schema: QolSchema, showAdvanced: boolean, showDeprecated: boolean): QolGroup[] {
  const groups: QolGroup[] = schema.categories.map((category) => ({ category, entries: [] }));
  for (const [key, entry] of Object.entries(schema.keys)) {
    if (!QOL_VISIBLE_KEYS.has(key)) continue;
    if (entry.deprecated && !showDeprecated) continue;
    if (entry.advanced && !showAdvanced) continue;
    let group = groups.find((g) => g.category === entry.category);
    if (!group) {
      group = { category: entry.category, entries: [] };
      groups.push(group);
    }
    group.entries.push({ key, entry });
  }
  return groups.filter((g) => g.entries.length > 0);
}

export type QolControl = "switch" | "select" | "slider" | "text" | "number";

export function controlOf(entry: QolEntry): QolControl {
  if (entry.kind === "bool") return "switch";
  if (entry.enum && entry.enum.length > 0) return "select";
  if (entry.range && (entry.kind === "int" || entry.kind === "float")) return "slider";
  return entry.kind === "string" ? "text" : "number";
}

// A choice of the drop-down list as the key's kind wants it; null when it does not read as one.
export function fromChoice(entry: QolEntry, text: string): QolValue | null {
  if (entry.kind === "int" || entry.kind === "float") {
    const n = entry.kind === "int" ? parseInt(text, 10) : parseFloat(text);
    return Number.isFinite(n) ? n : null;
  }
  return text;
}

// The slider's position: the value when it is a number, else the value read as a number, else 0.
export function sliderPosition(value: unknown): number {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

// An edit of a number field: sent only when it reads as an integer ("int") or a finite number.
export function fromNumberField(entry: QolEntry, text: string): QolValue | null {
  const trimmed = text.trim();
  if (entry.kind === "int") return /^[+-]?\d+$/.test(trimmed) ? parseInt(trimmed, 10) : null;
  if (trimmed === "") return null;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : null;
}

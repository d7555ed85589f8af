// The page's command functions and events against the launcher's table (`commands.json`, which the
// launcher's tests keep equal to its declarations): the same command names, each with the same
// argument keys in reading order, kinds and types, and the same reply shape; the same event names,
// each with the same payload shape; and the records the page reads through interfaces of its own
// have the launcher's fields, each with its type and whether it may be null or left out.
import { describe, expect, it } from "vitest";
import table from "./commands.json";
import type { Declaration } from "./declare";
import { type CorruptFile, launcherEvents } from "./events";
import { type FieldShape, recordOf, type RecordShapes, reply, type Shape } from "./shape";

const areas = import.meta.glob<Record<string, unknown>>(["./*.ts", "!./*.test.ts", "!./declare.ts", "!./shape.ts", "!./events.ts"], {
  eager: true,
});

const launcherRecords = table.records as Record<string, Record<string, FieldShape>>;

function pageDeclarations(): Map<string, Declaration> {
  const out = new Map<string, Declaration>();
  for (const [file, exports] of Object.entries(areas)) {
    for (const [name, value] of Object.entries(exports)) {
      if (typeof value !== "function" || !("declaration" in value)) continue;
      const declaration = (value as { declaration: Declaration }).declaration;
      expect(out.has(declaration.name), `${declaration.name} declared again as ${file}:${name}`).toBe(false);
      out.set(declaration.name, declaration);
    }
  }
  return out;
}

// The records a shape names, at any depth.
function namedRecords(shape: FieldShape | Shape, into = new Set<string>()): Set<string> {
  if (typeof shape !== "object") return into;
  for (const [key, inner] of Object.entries(shape)) {
    if (key === "record") into.add(inner as string);
    else if (key !== "oneOf") namedRecords(inner as Shape, into);
  }
  return into;
}

// Each record the page describes has the launcher's fields with their shapes, and every record it
// holds is described too.
function expectTheLaunchersRecords(records: RecordShapes, where: string): void {
  for (const [name, fields] of Object.entries(records)) {
    expect(launcherRecords[name], `${where}: ${name}`).toBeDefined();
    expect(fields, `${where}: ${name}`).toEqual(launcherRecords[name]);
    for (const shape of Object.values(fields))
      for (const held of namedRecords(shape)) expect(Object.keys(records), `${where}: ${name} holds ${held}`).toContain(held);
  }
}

describe("the page's launcher commands", () => {
  const page = pageDeclarations();

  it("has a typed function for every command of the launcher, and no other", () => {
    expect([...page.keys()].sort()).toEqual(table.commands.map((c) => c.name).sort());
    expect(page.size).toBe(59);
  });

  it.each(table.commands.map((c) => [c.name, c] as const))("%s: arguments and reply as the launcher declares them", (name, launcher) => {
    const mine = page.get(name);
    expect(mine).toBeDefined();
    expect(mine?.args).toEqual(launcher.args);
    expect(mine?.reply).toEqual(launcher.reply);
  });

  it("reads each record through an interface with the launcher's fields and their types", () => {
    let described = 0;
    for (const d of page.values()) {
      expectTheLaunchersRecords(d.records, d.name);
      described += Object.keys(d.records).length;
    }
    expect(described).toBeGreaterThan(0);
  });

  it("names only records the launcher's table describes", () => {
    const named = new Set<string>();
    for (const d of page.values()) {
      namedRecords(d.reply, named);
      for (const a of d.args) namedRecords(a.type, named);
    }
    for (const name of named) expect(Object.keys(table.records), name).toContain(name);
  });

  it("refuses, when compiled, a field whose shape is not its key's type", () => {
    const { text } = reply;
    // @ts-expect-error actualHash is `string | null` in CorruptFile
    const plainText = () => recordOf<CorruptFile>()("CorruptFile", { path: text, expectedHash: text, actualHash: text });
    // @ts-expect-error a key CorruptFile has is left out
    const keyLeftOut = () => recordOf<CorruptFile>()("CorruptFile", { path: text, expectedHash: text });
    expect([plainText, keyLeftOut]).toHaveLength(2);
  });
});

describe("the page's launcher events", () => {
  const launcher = new Map(table.events.map((e) => [e.name, e.payload as Shape]));
  const page = Object.entries(launcherEvents);

  it("follows the launcher's events by their names, and no other", () => {
    expect(page.map(([name]) => name).sort()).toEqual([...launcher.keys()].sort());
    expect(page).toHaveLength(16);
  });

  it.each(page)("%s: the payload the launcher declares", (name, payload) => {
    expect(payload.shape).toEqual(launcher.get(name));
  });

  it("reads each payload record through an interface with the launcher's fields and their types", () => {
    for (const [name, payload] of page) {
      const records = payload.records ?? {};
      for (const held of namedRecords(payload.shape)) expect(Object.keys(records), `${name} carries ${held}`).toContain(held);
      expectTheLaunchersRecords(records, name);
    }
  });
});

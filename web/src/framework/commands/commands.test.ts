// The page's command functions against the launcher's table (`commands.json`, which the
// launcher's tests keep equal to its declarations): the same names, each with the same argument
// keys in reading order, kinds and types, and the same reply shape; and the records the page reads
// through interfaces of its own have the launcher's keys.
import { describe, expect, it } from "vitest";
import table from "./commands.json";
import type { Declaration } from "./declare";

const areas = import.meta.glob<Record<string, unknown>>(["./*.ts", "!./*.test.ts", "!./declare.ts"], { eager: true });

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

  it("reads each record through an interface with the launcher's keys", () => {
    const records = table.records as Record<string, Record<string, unknown>>;
    const checked = new Set<string>();
    for (const d of page.values()) {
      for (const [name, keys] of Object.entries(d.records)) {
        expect(records[name], `${d.name}: ${name}`).toBeDefined();
        expect([...keys].sort(), `${d.name}: ${name}`).toEqual(Object.keys(records[name]).sort());
        checked.add(name);
      }
    }
    expect(checked.size).toBeGreaterThan(0);
  });

  it("names only records the launcher's table describes", () => {
    const named = new Set<string>();
    const visit = (shape: unknown): void => {
      if (shape === null || typeof shape !== "object") return;
      for (const [key, inner] of Object.entries(shape)) {
        if (key === "record") named.add(inner as string);
        else visit(inner);
      }
    };
    for (const d of page.values()) {
      visit(d.reply);
      for (const a of d.args) visit(a.type);
    }
    for (const name of named) expect(Object.keys(table.records), name).toContain(name);
  });
});

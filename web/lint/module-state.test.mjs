// The module-state rule on small sources of its own, parsed as the page's are.
import { Linter } from "eslint";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import tseslint from "typescript-eslint";
import { describe, expect, it } from "vitest";
import moduleState, { ALLOWED_MODULE_VARIABLES } from "./module-state.mjs";

const WEB = join(dirname(fileURLToPath(import.meta.url)), "..");
const ALLOW = { "src/lib/clock.ts": { timer: "the clock" } };

// The names the rule reports in `code`, as "kind name", when the file is `file` (relative to web/).
function reported(code, file = "src/lib/ticks.ts", allow = ALLOW) {
  const linter = new Linter({ cwd: "/page" });
  const messages = linter.verify(
    code,
    [
      {
        files: ["**/*.{ts,tsx}"],
        languageOptions: { parser: tseslint.parser },
        plugins: { "module-state": moduleState },
        rules: { "module-state/no-module-let": ["error", { allow }] },
      },
    ],
    { filename: `/page/${file}` },
  );
  expect(messages.filter((m) => m.fatal)).toEqual([]);
  return messages.map((m) => m.message.match(/`(\w+ \w+)`/)?.[1]);
}

describe("module-state", () => {
  it("refuses every module-level let and var, exported and destructured ones too", () => {
    const cases = [
      ["let count = 0;", ["let count"]],
      ["var count = 0;", ["var count"]],
      ["export let shown: string | null = null;", ["let shown"]],
      ["let a = 1, b: Promise<void> = Promise.resolve();", ["let a", "let b"]],
      ["let { a, b: [c, ...d], e = 1 } = source();", ["let a", "let c", "let d", "let e"]],
      ["let pending;", ["let pending"]],
    ];
    for (const [code, names] of cases) expect(reported(code), code).toEqual(names);
  });

  it("leaves constants, variables inside functions and blocks, and loop variables alone", () => {
    const code = [
      "const LIMIT = 3;",
      "export const store = create(() => ({ count: 0 }));",
      "export function bump() { let local = 1; var old = 2; return local + old; }",
      "const tick = () => { let n = 0; return ++n; };",
      "for (let i = 0; i < LIMIT; i++) bump();",
      "{ let scoped = 1; bump(scoped); }",
      "class Clock { private count = 0; }",
    ].join("\n");
    expect(reported(code)).toEqual([]);
  });

  it("allows a listed name only in its own file", () => {
    expect(reported("let timer = null;\nlet other = null;", "src/lib/clock.ts")).toEqual(["let other"]);
    expect(reported("let timer = null;", "src/lib/other.ts")).toEqual(["let timer"]);
    expect(reported("let timer = null;", "src/lib/clock.ts", {})).toEqual(["let timer"]);
  });

  it("lists only variables that are still there", () => {
    for (const [file, names] of Object.entries(ALLOWED_MODULE_VARIABLES)) {
      const found = reported(readFileSync(join(WEB, file), "utf8"), file, {});
      expect(found.map((n) => n.split(" ")[1]).sort(), file).toEqual(Object.keys(names).sort());
    }
  });
});

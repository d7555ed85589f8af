// The import checker on small trees of its own.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { checkImports } from "./check-imports.mjs";

let root = null;

function tree(files) {
  root = mkdtempSync(join(tmpdir(), "vx-imports-"));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

afterEach(() => {
  if (root) rmSync(root, { recursive: true, force: true });
  root = null;
});

describe("check-imports", () => {
  it("names a cycle once, through type imports, re-exports and index files alike", () => {
    const src = tree({
      "lib/api/client.ts": 'import { useStore } from "../../stores/auth";\n',
      "stores/auth.ts": 'import type { Pair } from "../lib/api";\n',
      "lib/api/index.ts": 'export * from "./client";\n',
      "lib/other.ts": 'import "./api/client";\n',
    });
    expect(checkImports(src)).toEqual([
      "import cycle: lib/api/client.ts -> stores/auth.ts -> lib/api/index.ts -> lib/api/client.ts",
    ]);
  });

  it("refuses a screen importing another screen's folder, and allows shared folders and tests", () => {
    const src = tree({
      "screens/home/Home.tsx": 'import { Bar } from "../../components/Bar";\nimport { D } from "../install/Dialog";\n',
      "screens/install/Dialog.tsx": "export const D = 1;\n",
      "screens/library/library.test.tsx": 'import { D } from "../install/Dialog";\n',
      "components/Bar.tsx": "export const Bar = 1; // import { x } from '../screens/home/Home';\n",
      "app/routes.tsx": 'import "../screens/home/Home";\n',
    });
    expect(checkImports(src)).toEqual([
      "a screen imports another screen's part (move it to components/): screens/home/Home.tsx -> screens/install/Dialog.tsx",
    ]);
  });

  it("passes a tree without either", () => {
    const src = tree({ "a.ts": 'import { b } from "./b";\n', "b.ts": "export const b = 1;\n" });
    expect(checkImports(src)).toEqual([]);
  });
});

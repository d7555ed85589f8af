// The import checker on small trees of its own.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative } from "node:path";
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

// The relative specifier by which the file `from` imports `to` (both relative to src/).
function relativeTo(from, to) {
  const path = relative(dirname(from), to).replace(/\.tsx?$/, "");
  return path.startsWith(".") ? path : `./${path}`;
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
      "an import runs up the page's layers: lib/api/client.ts (lib) -> stores/auth.ts (stores)",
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

  it("names every import that runs up the page's layers, and modules in no layer", () => {
    // [importing file, imported file, what the check says: null when it passes]
    const cases = [
      ["stores/auth.ts", "lib/api/session.ts", null],
      ["hooks/useTicks.ts", "stores/auth.ts", null],
      ["controllers/patch.ts", "hooks/useTicks.ts", null],
      ["components/Bar.tsx", "controllers/patch.ts", null],
      ["screens/home/Home.tsx", "components/Bar.tsx", null],
      ["app/AppRoot.tsx", "screens/home/Home.tsx", null],
      ["main.tsx", "app/AppRoot.tsx", null],
      ["screens/auth/AuthScreen.tsx", "app/TitleBar.tsx", null],
      ["framework/bridge.ts", "lib/logger.ts", "framework/bridge.ts (framework) -> lib/logger.ts (lib)"],
      ["hooks/useSpace.ts", "controllers/install.ts", "hooks/useSpace.ts (hooks) -> controllers/install.ts (controllers)"],
      ["stores/auth.ts", "hooks/useTicks.ts", "stores/auth.ts (stores) -> hooks/useTicks.ts (hooks)"],
      ["components/Bar.tsx", "screens/home/Home.tsx", "components/Bar.tsx (components) -> screens/home/Home.tsx (screens)"],
      ["screens/home/Home.tsx", "app/TitleBar.tsx", "screens/home/Home.tsx (screens) -> app/TitleBar.tsx (shell)"],
      ["screens/auth/AuthScreen.tsx", "app/AppRoot.tsx", "screens/auth/AuthScreen.tsx (screens) -> app/AppRoot.tsx (shell)"],
    ];
    for (const [from, to, fault] of cases) {
      const src = tree({ [from]: `import type { X } from "${relativeTo(from, to)}";\n`, [to]: "export type X = 1;\n" });
      expect(checkImports(src), `${from} -> ${to}`).toEqual(fault ? [`an import runs up the page's layers: ${fault}`] : []);
      rmSync(src, { recursive: true, force: true });
    }
    const src = tree({
      "utils/format.ts": "export const f = 1;\n",
      "lib/texts.ts": 'import { f } from "../utils/format";\nimport { g } from "../test/fixtures";\n',
      "test/fixtures.ts": "export const g = 1;\n",
      "lib/texts.test.ts": 'import "../utils/format";\n',
    });
    expect(checkImports(src)).toEqual([
      "lib/texts.ts imports test/fixtures.ts, which lies in no layer of the page",
      "lib/texts.ts imports utils/format.ts, which lies in no layer of the page",
      "utils/format.ts lies in no layer of the page (add its folder to LAYERS in lint/check-imports.mjs)",
    ]);
  });

  it("passes a tree without either", () => {
    const src = tree({ "lib/a.ts": 'import { b } from "./b";\n', "lib/b.ts": "export const b = 1;\n" });
    expect(checkImports(src)).toEqual([]);
  });
});

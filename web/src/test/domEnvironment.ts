// The page tests' environment: Vitest's jsdom, built by the first set-up file of each test file
// (test/dom.ts) instead of while the file's worker starts. Vitest gives a new worker a fixed 60 s
// to start, which no option changes, and loading jsdom was most of a start: on a loaded machine
// the time ran out before any test had run.
import type { Environment } from "vitest/runtime";

// Where test/dom.ts leaves the teardown of the document it built.
export const DOM_TEARDOWN = Symbol.for("vx.test.domTeardown");

type WithTeardown = { [DOM_TEARDOWN]?: (global: typeof globalThis) => void | Promise<void> };

export default {
  name: "jsdom",
  // Modules are transformed for the browser, as under Vitest's own jsdom environment.
  viteEnvironment: "client",
  setup: () => ({
    teardown: async (global: typeof globalThis) => {
      await (global as WithTeardown)[DOM_TEARDOWN]?.(global);
    },
  }),
} satisfies Environment;

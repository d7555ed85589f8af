// The first set-up file of every page test: Vitest's jsdom environment, built here, before the
// test file and its imports run (see test/domEnvironment.ts for why not at the worker's start).
import { builtinEnvironments } from "vitest/runtime";
import { DOM_TEARDOWN } from "./domEnvironment";

const dom = await builtinEnvironments.jsdom.setup(globalThis, {});
Object.defineProperty(globalThis, DOM_TEARDOWN, { value: dom.teardown, configurable: true });

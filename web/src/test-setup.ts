// Set-up of every page test: jest-dom's matchers, a clean document after each test, the one limit
// of every wait for a condition, Zustand's stores recorded for the reset of the page
// (test/stores.ts), and what jsdom lacks.
import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { WAIT_LIMIT_MS } from "./test/limits";

afterEach(() => cleanup());

vi.mock("zustand", async (importOriginal) => {
  const actual = await importOriginal<typeof import("zustand")>();
  const { recordingCreate } = await import("./test/stores");
  return { ...actual, create: recordingCreate(actual.create) };
});

// A wait ends as soon as its condition holds; the limit only decides when a wait that never ends
// fails. The libraries' default of one second runs out on a loaded two-core machine while nothing
// is wrong, so every wait (`waitFor`, `findBy*`, `vi.waitFor`, `vi.waitUntil`) gets this one.
configure({ asyncUtilTimeout: WAIT_LIMIT_MS });
type WaitOptions = number | { timeout?: number; interval?: number } | undefined;
const withLimit = (options: WaitOptions) =>
  typeof options === "number" ? { timeout: options } : { timeout: WAIT_LIMIT_MS, ...options };
const { waitFor, waitUntil } = vi;
vi.waitFor = ((callback: Parameters<typeof waitFor>[0], options?: WaitOptions) =>
  waitFor(callback, withLimit(options))) as typeof vi.waitFor;
vi.waitUntil = ((callback: Parameters<typeof waitUntil>[0], options?: WaitOptions) =>
  waitUntil(callback, withLimit(options))) as typeof vi.waitUntil;

// jsdom draws nothing: a canvas has no context (the noise layer then draws nothing).
HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;

// The limit of every wait for a condition in the page tests (`waitFor`, `findBy*`, `vi.waitFor`,
// `vi.waitUntil`; set in test-setup.ts). A wait ends as soon as its condition holds; the limit
// only says when one that never does fails, and is generous for a loaded two-core machine. A
// whole test's limit (vite.config.ts) is well above it.
export const WAIT_LIMIT_MS = 15_000;

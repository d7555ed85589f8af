// Build of the page: one module script and one style sheet in dist/, embedded by the launcher's build.
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // Vite's and Vitest's caches stay in web/node_modules (ignored) from whatever folder a run starts.
  cacheDir: decodeURIComponent(new URL("./node_modules/.vite", import.meta.url).pathname),
  server: { port: 5173, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", modulePreload: false },
  test: {
    // jsdom, built by the first set-up file rather than while a worker starts (the environment's
    // file says why).
    environment: "./src/test/domEnvironment.ts",
    setupFiles: ["./src/test/dom.ts", "./src/test-setup.ts"],
    // A whole test's limit, generous for a loaded two-core machine, and well above the limit of
    // one wait for a condition (src/test/limits.ts), so a wait that never ends reports itself.
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});

// Build of the page: one module script and one style sheet in dist/, embedded by the launcher's build.
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  server: { port: 5173, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", modulePreload: false },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test-setup.ts"],
    // Rendering whole screens in jsdom is slow on a loaded 2-core machine.
    testTimeout: 20000,
  },
});

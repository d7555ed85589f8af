// The page's linter: the recommended JavaScript and TypeScript rules and the rules of React's
// hooks, over src/ and vite.config.ts. Run from web/ (`npm run lint`); an exception needs its
// reason after "--" on its line. `npm run lint` then runs lint/check-imports.mjs, which keeps the
// import boundaries: no import cycle, no screen importing another screen's folder.
import comments from "@eslint-community/eslint-plugin-eslint-comments/configs";
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig, globalIgnores } from "eslint/config";
import tseslint from "typescript-eslint";

export default defineConfig(
  globalIgnores(["dist/", "lint/"]),
  {
    files: ["src/**/*.{ts,tsx}", "vite.config.ts"],
    extends: [js.configs.recommended, tseslint.configs.recommended, comments.recommended],
    plugins: { "react-hooks": reactHooks },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": ["error", { additionalHooks: "^useAsyncEffect$" }],
      "@eslint-community/eslint-comments/require-description": "error",
    },
  },
);

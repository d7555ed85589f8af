// The page's linter: the recommended JavaScript and TypeScript rules, the rules of React's hooks,
// the install store's one writer and no module-level variables outside stores
// (lint/module-state.mjs), over src/ and vite.config.ts. Run from web/ (`npm run lint`); an
// exception needs its reason after "--" on its line. `npm run lint` then runs
// lint/check-imports.mjs, which keeps the import boundaries: imports run down the page's layers,
// no import cycle, no screen importing another screen's folder.
import comments from "@eslint-community/eslint-plugin-eslint-comments/configs";
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig, globalIgnores } from "eslint/config";
import tseslint from "typescript-eslint";
import moduleState, { ALLOWED_MODULE_VARIABLES } from "./module-state.mjs";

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
  // The install store has one writer, the install controller; every other module (tests too, which
  // set their fixtures through src/test/installFixture.ts) reads it and calls the controller.
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/controllers/installController.ts", "src/test/**"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "(^|/)installStore$",
              importNames: ["writeInstallStore"],
              message: "Only the install controller sets the install store: call one of its intents.",
            },
          ],
        },
      ],
      "no-restricted-syntax": [
        "error",
        {
          // The store's own setState, also through a cast.
          selector: "MemberExpression[property.name='setState'] Identifier[name='useInstallStore']",
          message: "Only the install controller sets the install store: call one of its intents.",
        },
      ],
    },
  },
  // The page's state lives in stores: no module-level `let` or `var` outside the allow-list of
  // lint/module-state.mjs (tests and their support keep their own).
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/test/**", "src/**/*.test.{ts,tsx}", "src/test-setup.ts"],
    plugins: { "module-state": moduleState },
    rules: { "module-state/no-module-let": ["error", { allow: ALLOWED_MODULE_VARIABLES }] },
  },
);

// The project's lint, run from the project's root (`npm run lint` goes there): ESLint's and
// typescript-eslint's recommended rules over the interface, the rules of hooks, and the
// recommended JavaScript rules over the scenarios, the benchmarks and the command-line checks.
// Paths are the root's, as ESLint takes them from the working folder when a config is named.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig, globalIgnores } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig([
  globalIgnores(["ui/dist/", "ui/bible/", "build/", "build-*/", "tests/e2e/artifacts/"]),
  {
    files: ["ui/**/*.{js,ts,tsx}"],
    extends: [js.configs.recommended, tseslint.configs.recommended],
  },
  {
    files: ["ui/src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    // The two stable rules only: the plugin's other recommended rules check code for the React
    // Compiler, which this build does not use.
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    // What reaches the screen rests on the order of promises: none may be dropped unseen. An
    // intended one is written `void …` with its reason beside it.
    files: ["ui/src/**/*.{ts,tsx}"],
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    rules: { "@typescript-eslint/no-floating-promises": "error" },
  },
  {
    // Node programs: the scenarios and their helpers, the benchmarks, the command-line checks.
    files: ["tests/**/*.mjs", "bench/**/*.mjs"],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.node },
  },
]);

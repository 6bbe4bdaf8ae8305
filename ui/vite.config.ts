/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { bibleModules } from "./bibleModules.ts";

const src = fileURLToPath(new URL("./src", import.meta.url));

export default defineConfig(({ mode }) => ({
  plugins: [react(), tailwindcss(), bibleModules(fileURLToPath(new URL("./bible", import.meta.url)))],
  // The backgrounds, logos and icon live in the repository's top-level public folder.
  publicDir: fileURLToPath(new URL("../public", import.meta.url)),
  base: "/",
  resolve: {
    alias: [
      // Tests swap the whole native bridge for a fake in one place.
      ...(mode === "test" ? [{ find: /^@\/shell$/, replacement: `${src}/test/shell-mock.ts` }] : []),
      { find: /^@\//, replacement: `${src}/` },
    ],
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // No preload links either: the views keep no cache, so a preloaded file was fetched and read a
    // second time by the import() that needed it.
    modulePreload: false,
    // Keep every asset a file under /assets/ (no data: URLs baked into the bundle).
    assetsInlineLimit: 0,
    target: "es2022",
    // Each Bible translation is a module of about 4 MB by design; the page's own bundle is far smaller.
    chunkSizeWarningLimit: 4200,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // Tests with real timers (splash fades, debounces) and the real 4 MB translations run long on
    // a loaded machine: the limit only catches a hang, so it stays above the waits' own (120 s).
    testTimeout: 300_000,
  },
}));

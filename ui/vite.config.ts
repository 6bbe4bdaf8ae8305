/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { bibleModules } from "./bibleModules.ts";

const src = fileURLToPath(new URL("./src", import.meta.url));

// The first script reads the interface's main file with import(); named in the page as well, that
// file is fetched and compiled while the page's styles load, not only once the first script runs.
function preloadInterface(): Plugin {
  return {
    name: "preload-interface",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const main = Object.values(ctx.bundle ?? {}).find(
          (out) => out.type === "chunk" && out.isDynamicEntry && out.facadeModuleId === `${src}/app/appEntry.tsx`,
        );
        if (!main) throw new Error("preload-interface: the interface's main file was not found");
        return [
          {
            tag: "link",
            attrs: { rel: "modulepreload", crossorigin: true, href: `/${main.fileName}` },
            injectTo: "head",
          },
        ];
      },
    },
  };
}

export default defineConfig(({ mode }) => ({
  plugins: [
    react(),
    tailwindcss(),
    preloadInterface(),
    bibleModules(fileURLToPath(new URL("./bible", import.meta.url))),
  ],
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
    // The page's content-security policy forbids inline scripts: no preload polyfill.
    modulePreload: { polyfill: false },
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

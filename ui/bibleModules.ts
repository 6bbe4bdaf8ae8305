// The three Bible translations as script modules of their own, loaded only when chosen.
// Each chunk's whole text is `const e=JSON.parse(<literal>);export{e as default};`: the JSON
// stays one string, parsed once, and the minifier never touches the literal.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";

export const bibleModuleNames = ["pt_arc", "pt_acf", "pt_ara"] as const;
export type BibleModuleName = (typeof bibleModuleNames)[number];

const importPrefix = "virtual:bible/";
const idPrefix = "\0bible:";

interface BookJson {
  abbrev: string;
  chapters: string[][];
  name: string;
}

/** The translation's JSON text with every line break inside a verse turned into a blank. */
export function bibleJson(source: string): string {
  const books = JSON.parse(source) as BookJson[];
  for (const book of books) {
    for (const verses of book.chapters) {
      for (let i = 0; i < verses.length; i++) verses[i] = verses[i].replace(/\r\n|\r|\n/g, " ");
    }
  }
  return JSON.stringify(books);
}

/** A script literal whose value is `text`: single quotes, or a template literal when the text holds an apostrophe. */
export function scriptLiteral(text: string): string {
  const escaped = text.replace(/\\/g, "\\\\");
  if (!escaped.includes("'")) return `'${escaped}'`;
  return `\`${escaped.replace(/`/g, "\\`").replace(/\$\{/g, "\\${")}\``;
}

export function bibleModuleText(json: string): string {
  return `const e=JSON.parse(${scriptLiteral(json)});export{e as default};\n`;
}

/** `import("virtual:bible/pt_arc")` and its siblings become the chunks `assets/pt_arc-<hash>.js`. */
export function bibleModules(dataDir: string): Plugin {
  const texts = new Map<string, string>();
  const moduleText = (name: string) => {
    let text = texts.get(name);
    if (text === undefined) {
      text = bibleModuleText(bibleJson(readFileSync(join(dataDir, `${name}.json`), "utf8")));
      texts.set(name, text);
    }
    return text;
  };
  const nameOf = (id: string | null | undefined) => {
    const name = id?.startsWith(idPrefix) ? id.slice(idPrefix.length) : undefined;
    return bibleModuleNames.find((n) => n === name);
  };

  return {
    name: "cantrela-bible-modules",
    resolveId(id) {
      if (!id.startsWith(importPrefix)) return null;
      const name = bibleModuleNames.find((n) => n === id.slice(importPrefix.length));
      return name ? idPrefix + name : null;
    },
    load(id) {
      const name = nameOf(id);
      if (!name) return null;
      this.addWatchFile(join(dataDir, `${name}.json`));
      return moduleText(name);
    },
    outputOptions(options) {
      const chunkFileNames = options.chunkFileNames ?? "assets/[name]-[hash].js";
      return {
        ...options,
        chunkFileNames: (chunk) => {
          const name = nameOf(chunk.facadeModuleId);
          if (name) return `assets/${name}-[hash].js`;
          return typeof chunkFileNames === "function" ? chunkFileNames(chunk) : chunkFileNames;
        },
      };
    },
    // The minifier may re-quote the literal; the chunk is put back to the exact text.
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== "chunk") continue;
        const name = nameOf(file.facadeModuleId);
        if (!name) continue;
        if (file.moduleIds.length !== 1) {
          this.error(`${file.fileName} holds more than the translation ${name}`);
        }
        file.code = moduleText(name);
      }
    },
  };
}

import type { BibleBook } from "./types";

export const bibleVersions = ["ARC", "ACF", "ARA"] as const;

/**
 * The books of a translation. Each one is a chunk of its own, fetched on first use and kept by
 * the module loader afterwards; any other version reads "ARC".
 */
export async function loadTranslation(version: string): Promise<BibleBook[]> {
  let module: { default?: BibleBook[] };
  switch (version) {
    case "ACF":
      module = await import("virtual:bible/pt_acf");
      break;
    case "ARA":
      module = await import("virtual:bible/pt_ara");
      break;
    default:
      module = await import("virtual:bible/pt_arc");
  }
  return module.default ?? [];
}

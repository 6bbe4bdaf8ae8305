import type { BibleBook } from "./types";

export interface BibleBrowserState {
  /** Books of the loaded translation, or null before one is loaded. */
  bibleData: BibleBook[] | null;
  /** Abbreviation of the translation: "ARC", "ACF" or "ARA". */
  bibleVersion: string;
}

// Stand-in until the Bible browser lands: no translation is loaded.
export function useBible(): BibleBrowserState {
  return { bibleData: null, bibleVersion: "ARC" };
}

import type { SyncCounts } from "@/shell/commands";

// The records the back end sends are declared with the bridge contract.
export type { CollectionInfo, ImportSetlistResult, InitDatabaseResponse, SearchResult, Song } from "@/shell/commands";

/** A sync's counts; when it failed, the counts are zero and `error` holds the failure's text. */
export interface SyncResult extends SyncCounts {
  error?: string;
}

/** What the presenter turns into slides: a song, or a Bible passage. */
export interface ServiceItem {
  title: string;
  content: string;
  collection: string;
  [key: string]: unknown;
}

/** A Bible passage chosen for projection. */
export interface BibleItem {
  title: string;
  content: string;
  collection: string;
}

/** One book of a loaded translation: chapters are lists of verse texts. */
export interface BibleBook {
  name: string;
  abbrev: string;
  chapters: string[][];
}

/** Value of the "Todas" category: every collection. */
export const allCategories = "Todas";

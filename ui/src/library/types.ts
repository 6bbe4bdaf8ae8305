/** A library song as the back end sends it. */
export interface Song {
  id: number;
  title: string;
  content: string;
  collection: string;
  apiId: string | null;
  number: number | null;
  themeName: string | null;
  isOverride: boolean;
  addedAt: string | null;
  audioUrl: string | null;
  subtitle: string[] | null;
}

export interface CollectionInfo {
  name: string;
  song_count: number;
}

export interface SearchResult {
  songs: Song[];
  total_count: number;
}

export interface SyncResult {
  updated: number;
  added: number;
  removed: number;
  /** Set when the sync failed (the counts are then zero): the failure's text. */
  error?: string;
}

/** What `import_setlist` answers. */
export interface ImportSetlistResult {
  songs: Song[];
  notFoundTitles: string[];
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

export interface InitDatabaseResponse {
  collections: CollectionInfo[];
  settings: Record<string, string>;
  lastSyncAt: string | null;
  autoSyncEnabled: boolean;
}

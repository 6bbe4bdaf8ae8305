import { create } from "zustand";
import { call } from "@/shell";
import { takeEarly } from "@/shell/early";
import { errorKind, errorText } from "@/shell/commands";
import { logAction, trackError, trackEvent } from "@/frame/bridge";
import { ErrorSource, LoggedAction, TelemetryEvent, type ErrorSourceName } from "@/frame/vocabulary";
import { allCategories, type CollectionInfo, type SearchResult, type Song } from "./types";
import { moveEntry } from "./moveEntry";
import { songPageArgs } from "./songPages";

/** The category chips of both song lists, in order; "Todas" filters nothing. */
export const categoryFilters = [allCategories, "Coletânea", "Avulsos", "CIA"] as const;

export const featureFlags: Record<string, boolean> = { "songs-infinite-scroll": true };

export function isFeatureEnabled(name: string): boolean | undefined {
  return featureFlags[name];
}

/** Catalogue songs added less than this long ago are shown as new (48 h). */
export const newSongWindowMs = 172_800_000;

export interface AddSongResult {
  success: boolean;
  duplicate: boolean;
  existingTitle?: string;
  /** The failure's text, when it was not a duplicate. */
  error?: string;
}

export interface UpdateSongResult {
  success: boolean;
  duplicate?: boolean;
  error?: string;
}

export interface SongsState {
  collections: CollectionInfo[];
  searchResults: Song[];
  searchTotalCount: number;
  searchOffset: number;
  searchHasMore: boolean;
  isLoadingMore: boolean;
  searchQuery: string;
  appliedSearchQuery: string;
  appliedCategory: string;
  selectedCategory: string;
  editorSearchResults: Song[];
  editorSearchTotalCount: number;
  editorSearchOffset: number;
  editorSearchHasMore: boolean;
  editorIsLoadingMore: boolean;
  editorAppliedQuery: string;
  editorAppliedCategory: string;
  selectedSong: Song | null;
  activeSlideIndex: number;
  /** The song service list, in service order. */
  playlist: Song[];

  setCollections: (collections: CollectionInfo[]) => void;
  searchSongs: (query: string, category: string, options?: { track?: boolean }) => Promise<void>;
  loadMoreSongs: () => Promise<void>;
  searchEditorSongs: (query: string, category: string) => Promise<void>;
  loadMoreEditorSongs: () => Promise<void>;
  setSearchQuery: (query: string) => void;
  setSelectedCategory: (category: string) => void;
  setSelectedSong: (song: Song | null) => void;
  setActiveSlideIndex: (index: number) => void;
  addToPlaylist: (song: Song) => void;
  removeFromPlaylist: (index: number) => void;
  moveSongInPlaylist: (from: number, to: number) => void;
  addSongToCollection: (
    title: string,
    content: string,
    collectionName: string,
    number?: number | null,
  ) => Promise<AddSongResult>;
  updateSong: (
    id: number,
    song: { title: string; content: string; collection: string },
    number?: number | null,
  ) => Promise<UpdateSongResult>;
  importSetlist: (setlistId: string) => Promise<{ addedCount: number; notFoundTitles: string[] }>;
}

// Each list numbers its searches (`sent`) and the lists it has shown (`shown`): an answer of an
// older search is dropped, and so is a page asked for a list that a search has since replaced.
const generation = { library: { sent: 0, shown: 0 }, editor: { sent: 0, shown: 0 } };

interface ListKeys {
  which: keyof typeof generation;
  searchError: [string, ErrorSourceName];
  moreError: [string, ErrorSourceName];
}

const libraryList: ListKeys = {
  which: "library",
  searchError: ["Erro ao buscar louvores:", ErrorSource.storeSearchSongs],
  moreError: ["Erro ao carregar mais louvores:", ErrorSource.storeLoadMoreSongs],
};

const editorList: ListKeys = {
  which: "editor",
  searchError: ["Erro ao buscar louvores (editor):", ErrorSource.storeSearchEditorSongs],
  moreError: ["Erro ao carregar mais louvores (editor):", ErrorSource.storeLoadMoreEditorSongs],
};

function fetchPage(query: string, category: string, offset: number) {
  const args = songPageArgs(query, category, offset);
  return takeEarly("search_songs", args) ?? call("search_songs", args);
}

function report(text: string, source: ErrorSourceName, e: unknown) {
  console.error(text, e);
  trackError(source, e);
}

export const useSongsStore = create<SongsState>()((set, get) => {
  // The refresh after a song was saved: a failure here is logged, the save still succeeded.
  async function refreshAfterSave(failText: string, source: ErrorSourceName, between?: () => void) {
    const { searchQuery, selectedCategory } = get();
    await get().searchSongs(searchQuery, selectedCategory, { track: false });
    between?.();
    try {
      const snapshot = await call("init_database");
      set({ collections: snapshot.collections });
    } catch (e) {
      report(failText, source, e);
    }
  }

  // One search of the library or the editor list; a result it returns replaces the list at once.
  async function runSearch(list: ListKeys, query: string, category: string): Promise<SearchResult | null> {
    const numbers = generation[list.which];
    const mine = ++numbers.sent;
    try {
      const result = await fetchPage(query, category, 0);
      if (mine !== numbers.sent) return null;
      numbers.shown += 1;
      return result;
    } catch (e) {
      report(...list.searchError, e);
      return null;
    }
  }

  // The next page of the list as it stands; null when that list has been replaced meanwhile.
  async function runMore(list: ListKeys, query: string, category: string, offset: number) {
    const numbers = generation[list.which];
    const mine = numbers.shown;
    try {
      const result = await fetchPage(query, category, offset);
      return mine === numbers.shown ? result : null;
    } catch (e) {
      report(...list.moreError, e);
      return null;
    }
  }

  return {
    collections: [],
    searchResults: [],
    searchTotalCount: 0,
    searchOffset: 0,
    searchHasMore: false,
    isLoadingMore: false,
    searchQuery: "",
    appliedSearchQuery: "",
    appliedCategory: allCategories,
    selectedCategory: allCategories,
    editorSearchResults: [],
    editorSearchTotalCount: 0,
    editorSearchOffset: 0,
    editorSearchHasMore: false,
    editorIsLoadingMore: false,
    editorAppliedQuery: "",
    editorAppliedCategory: allCategories,
    selectedSong: null,
    activeSlideIndex: -1,
    playlist: [],

    setCollections: (collections) => set({ collections }),

    searchSongs: async (query, category, options) => {
      const result = await runSearch(libraryList, query, category);
      if (!result) return;
      set({
        searchResults: result.songs,
        searchTotalCount: result.total_count,
        searchOffset: result.songs.length,
        searchHasMore: result.songs.length < result.total_count,
        appliedSearchQuery: query,
        appliedCategory: category,
      });
      if (query.trim() !== "" && options?.track !== false) {
        trackEvent(TelemetryEvent.searchPerformed, { query, category, results: result.total_count });
      }
    },

    loadMoreSongs: async () => {
      const s = get();
      if (!s.searchHasMore || s.isLoadingMore) return;
      set({ isLoadingMore: true });
      const result = await runMore(libraryList, s.appliedSearchQuery, s.appliedCategory, s.searchOffset);
      if (!result) {
        set({ isLoadingMore: false });
        return;
      }
      set((c) => {
        const offset = c.searchOffset + result.songs.length;
        return {
          searchResults: [...c.searchResults, ...result.songs],
          searchTotalCount: result.total_count,
          searchOffset: offset,
          searchHasMore: offset < result.total_count,
          isLoadingMore: false,
        };
      });
      logAction(LoggedAction.songsLoadMore);
    },

    searchEditorSongs: async (query, category) => {
      const result = await runSearch(editorList, query, category);
      if (!result) return;
      set({
        editorSearchResults: result.songs,
        editorSearchTotalCount: result.total_count,
        editorSearchOffset: result.songs.length,
        editorSearchHasMore: result.songs.length < result.total_count,
        editorAppliedQuery: query,
        editorAppliedCategory: category,
      });
    },

    loadMoreEditorSongs: async () => {
      const s = get();
      if (!s.editorSearchHasMore || s.editorIsLoadingMore) return;
      set({ editorIsLoadingMore: true });
      const result = await runMore(editorList, s.editorAppliedQuery, s.editorAppliedCategory, s.editorSearchOffset);
      if (!result) {
        set({ editorIsLoadingMore: false });
        return;
      }
      set((c) => {
        const offset = c.editorSearchOffset + result.songs.length;
        return {
          editorSearchResults: [...c.editorSearchResults, ...result.songs],
          editorSearchTotalCount: result.total_count,
          editorSearchOffset: offset,
          editorSearchHasMore: offset < result.total_count,
          editorIsLoadingMore: false,
        };
      });
    },

    setSearchQuery: (searchQuery) => set({ searchQuery }),

    setSelectedCategory: (category) =>
      set((s) => ({
        selectedCategory: category,
        selectedSong: category === allCategories || s.selectedSong?.collection === category ? s.selectedSong : null,
      })),

    setSelectedSong: (song) => {
      if (song) logAction(LoggedAction.selectSong, { title: song.title, collection: song.collection });
      set({ selectedSong: song, activeSlideIndex: 0 });
    },

    setActiveSlideIndex: (activeSlideIndex) => set({ activeSlideIndex }),

    addToPlaylist: (song) => {
      if (get().playlist.some((p) => p.id === song.id)) return;
      const details = { title: song.title, collection: song.collection };
      trackEvent(TelemetryEvent.playlistItemAdded, details);
      logAction(LoggedAction.addToPlaylist, details);
      set((s) => ({ playlist: [...s.playlist, song] }));
    },

    removeFromPlaylist: (index) => {
      const entry = get().playlist[index];
      if (!entry) return;
      logAction(LoggedAction.removeFromPlaylist, { title: entry.title });
      set((s) => ({ playlist: s.playlist.filter((_, i) => i !== index) }));
    },

    moveSongInPlaylist: (from, to) => {
      const next = moveEntry(get().playlist, from, to);
      if (next) set({ playlist: next });
    },

    addSongToCollection: async (title, content, collectionName, number) => {
      const trimmed = title.trim();
      try {
        await call("add_song", { title: trimmed, content, collectionName, number: number ?? null });
      } catch (e) {
        const text = errorText(e);
        if (errorKind(text) === "duplicate") return { success: false, duplicate: true, existingTitle: trimmed };
        report("Erro ao adicionar louvor:", ErrorSource.storeAddSong, e);
        return { success: false, duplicate: false, error: text };
      }
      await refreshAfterSave("Erro ao adicionar louvor:", ErrorSource.storeAddSong);
      return { success: true, duplicate: false };
    },

    updateSong: async (id, song, number) => {
      const title = song.title.trim();
      try {
        await call("update_song", {
          id,
          newTitle: title,
          content: song.content,
          collectionName: song.collection,
          number: number ?? null,
        });
      } catch (e) {
        const text = errorText(e);
        if (errorKind(text) === "duplicate") return { success: false, duplicate: true };
        report("Erro ao atualizar louvor:", ErrorSource.storeUpdateSong, e);
        return { success: false, error: text };
      }
      await refreshAfterSave("Erro ao atualizar louvor:", ErrorSource.storeUpdateSong, () =>
        set((s) => ({
          editorSearchResults: s.editorSearchResults.map((entry) =>
            entry.id === id
              ? {
                  ...entry,
                  title,
                  content: song.content,
                  collection: song.collection,
                  number: number ?? entry.number,
                }
              : entry,
          ),
        })),
      );
      return { success: true };
    },

    importSetlist: async (setlistId) => {
      logAction(LoggedAction.importSetlist, { setlistId });
      try {
        const result = await call("import_setlist", { setlistId });
        const before = new Set(get().playlist.map((p) => p.id));
        const added = result.songs.filter((song) => !before.has(song.id));
        if (added.length > 0) set((s) => ({ playlist: [...s.playlist, ...added] }));
        trackEvent(TelemetryEvent.setlistImported, {
          setlistId,
          total: result.songs.length,
          added: added.length,
          notFound: result.notFoundTitles.length,
        });
        return { addedCount: added.length, notFoundTitles: result.notFoundTitles };
      } catch (e) {
        report("Erro ao importar setlist:", ErrorSource.storeImportSetlist, e);
        throw e;
      }
    },
  };
});

import { create } from "zustand";
import { invoke } from "@/shell";
import { trackError, trackEvent } from "@/frame/bridge";
import { ErrorSource, TelemetryEvent } from "@/frame/vocabulary";
import type { CollectionInfo, SearchResult, ServiceItem, Song } from "./types";

const pageSize = 100;

export interface SongsState {
  songs: Song[];
  totalCount: number;
  offset: number;
  hasMore: boolean;
  collections: CollectionInfo[];
  /** The song service list. */
  playlist: ServiceItem[];
  setCollections: (collections: CollectionInfo[]) => void;
  searchSongs: (query: string, category: string, options?: { track?: boolean }) => Promise<void>;
}

// The first page of a search only; paging, selection and the service list come with the song list.
export const useSongsStore = create<SongsState>()((set) => ({
  songs: [],
  totalCount: 0,
  offset: 0,
  hasMore: false,
  collections: [],
  playlist: [],
  setCollections: (collections) => set({ collections }),
  searchSongs: async (query, category, options) => {
    try {
      const result = await invoke<SearchResult>("search_songs", {
        query,
        category,
        limit: pageSize,
        offset: 0,
      });
      set({
        songs: result.songs,
        totalCount: result.total_count,
        offset: result.songs.length,
        hasMore: result.songs.length < result.total_count,
      });
      if (query.trim() !== "" && options?.track !== false) {
        trackEvent(TelemetryEvent.searchPerformed, {
          query,
          category,
          results: result.total_count,
        });
      }
    } catch (e) {
      // The previous list stays.
      console.error("Erro ao buscar louvores:", e);
      trackError(ErrorSource.storeSearchSongs, e);
    }
  },
}));

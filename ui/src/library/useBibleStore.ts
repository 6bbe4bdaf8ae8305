import { create } from "zustand";
import type { BibleItem, ServiceItem } from "./types";

export interface BibleState {
  /** The Bible service list. */
  biblePlaylist: ServiceItem[];
  selectedBibleSong: BibleItem | null;
  activeBibleSlideIndex: number;
  setSelectedBibleSong: (item: BibleItem | null) => void;
  setActiveBibleSlideIndex: (index: number) => void;
}

// The selection the Bible hand-over needs; the list's own actions come with the Bible browser.
export const useBibleStore = create<BibleState>()((set) => ({
  biblePlaylist: [],
  selectedBibleSong: null,
  activeBibleSlideIndex: 0,
  setSelectedBibleSong: (item) => set({ selectedBibleSong: item }),
  setActiveBibleSlideIndex: (index) => set({ activeBibleSlideIndex: index }),
}));

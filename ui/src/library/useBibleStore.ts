import { create } from "zustand";
import type { BibleItem, ServiceItem } from "./types";
import { moveEntry } from "./moveEntry";

export interface BibleState {
  /** The Bible service list. */
  biblePlaylist: ServiceItem[];
  selectedBibleSong: BibleItem | null;
  activeBibleSlideIndex: number;
  setSelectedBibleSong: (item: BibleItem | null) => void;
  setActiveBibleSlideIndex: (index: number) => void;
  addToBiblePlaylist: (item: ServiceItem) => void;
  removeFromBiblePlaylist: (index: number) => void;
  moveSongInBiblePlaylist: (from: number, to: number) => void;
}

// The selection the Bible hand-over needs; the list's own actions come with the Bible browser.
export const useBibleStore = create<BibleState>()((set) => ({
  biblePlaylist: [],
  selectedBibleSong: null,
  activeBibleSlideIndex: 0,
  setSelectedBibleSong: (item) => set({ selectedBibleSong: item }),
  setActiveBibleSlideIndex: (index) => set({ activeBibleSlideIndex: index }),
  addToBiblePlaylist: (item) => set((s) => ({ biblePlaylist: [...s.biblePlaylist, item] })),
  removeFromBiblePlaylist: (index) =>
    set((s) => ({ biblePlaylist: s.biblePlaylist.filter((_, i) => i !== index) })),
  moveSongInBiblePlaylist: (from, to) =>
    set((s) => ({ biblePlaylist: moveEntry(s.biblePlaylist, from, to) ?? s.biblePlaylist })),
}));

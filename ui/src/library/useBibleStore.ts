import { create } from "zustand";
import type { BibleItem } from "./types";

export interface BibleState {
  /** The Bible item shown in the presenter. */
  selectedBibleSong: BibleItem | null;
  /** Its block (slide) shown, from 0; -1 before anything is chosen. */
  activeBibleSlideIndex: number;
  /** The Bible service list, in the operator's order; the same passage may stand twice. */
  biblePlaylist: BibleItem[];
  setSelectedBibleSong: (item: BibleItem | null) => void;
  setActiveBibleSlideIndex: (index: number) => void;
  addToBiblePlaylist: (item: BibleItem) => void;
  removeFromBiblePlaylist: (index: number) => void;
  moveSongInBiblePlaylist: (from: number, to: number) => void;
}

const inRange = (list: readonly unknown[], index: number) =>
  Number.isInteger(index) && index >= 0 && index < list.length;

export const useBibleStore = create<BibleState>()((set) => ({
  selectedBibleSong: null,
  activeBibleSlideIndex: -1,
  biblePlaylist: [],
  setSelectedBibleSong: (item) => set({ selectedBibleSong: item, activeBibleSlideIndex: 0 }),
  setActiveBibleSlideIndex: (index) => set({ activeBibleSlideIndex: index }),
  addToBiblePlaylist: (item) => set((s) => ({ biblePlaylist: [...s.biblePlaylist, item] })),
  removeFromBiblePlaylist: (index) => set((s) => ({ biblePlaylist: s.biblePlaylist.filter((_, i) => i !== index) })),
  // A move from or to a position outside the list leaves it as it is.
  moveSongInBiblePlaylist: (from, to) =>
    set((s) => {
      if (!inRange(s.biblePlaylist, from) || !inRange(s.biblePlaylist, to)) return s;
      const list = [...s.biblePlaylist];
      const [entry] = list.splice(from, 1);
      list.splice(to, 0, entry);
      return { biblePlaylist: list };
    }),
}));

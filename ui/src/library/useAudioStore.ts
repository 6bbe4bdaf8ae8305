import { create } from "zustand";
import { saveSetting } from "@/frame/bridge";
import { readBoolean, type SettingsMap } from "@/frame/settings";
import type { Song } from "./types";

/** The song whose recording was last started, and the address it was started with. */
export interface NowPlayingSong {
  song: Song;
  audioUrl: string;
}

export interface AudioState {
  endProjectionOnAudioEnd: boolean;
  nowPlaying: NowPlayingSong | null;
  loadFromSettings: (settings: SettingsMap) => void;
  setEndProjectionOnAudioEnd: (value: boolean) => void;
  setNowPlaying: (song: Song, audioUrl: string) => void;
  clearNowPlaying: () => void;
}

export const useAudioStore = create<AudioState>()((set) => ({
  endProjectionOnAudioEnd: true,
  nowPlaying: null,
  loadFromSettings: (settings) => set({ endProjectionOnAudioEnd: readBoolean(settings, "endProjectionOnAudioEnd") }),
  setEndProjectionOnAudioEnd: (value) => {
    set({ endProjectionOnAudioEnd: value });
    saveSetting("endProjectionOnAudioEnd", value ? "true" : "false");
  },
  setNowPlaying: (song, audioUrl) => set({ nowPlaying: { song, audioUrl } }),
  clearNowPlaying: () => set({ nowPlaying: null }),
}));

import { create } from "zustand";
import { saveSetting } from "@/frame/bridge";
import { readBoolean, type SettingsMap } from "@/frame/settings";

export interface AudioState {
  endProjectionOnAudioEnd: boolean;
  loadFromSettings: (settings: SettingsMap) => void;
  setEndProjectionOnAudioEnd: (value: boolean) => void;
}

// Only the end-of-audio rule so far; the player's state comes with the audio player.
export const useAudioStore = create<AudioState>()((set) => ({
  endProjectionOnAudioEnd: true,
  loadFromSettings: (settings) =>
    set({ endProjectionOnAudioEnd: readBoolean(settings, "endProjectionOnAudioEnd") }),
  setEndProjectionOnAudioEnd: (value) => {
    set({ endProjectionOnAudioEnd: value });
    saveSetting("endProjectionOnAudioEnd", value ? "true" : "false");
  },
}));

import { create } from "zustand";
import { invoke } from "@/shell";
import { trackError } from "./bridge";
import { ErrorSource } from "./vocabulary";
import { useAppearanceStore } from "./useAppearanceStore";
import { useUiStore } from "./useUiStore";
import { useSongsStore } from "@/library/useSongsStore";
import { useAudioStore } from "@/library/useAudioStore";
import { useSyncStore } from "@/library/useSyncStore";
import { allCategories, type InitDatabaseResponse } from "@/library/types";

export interface BootstrapState {
  /** True once the start-up snapshot and the first search are done, also after a failure. */
  isInitialized: boolean;
  /** Loads the start-up snapshot into the stores; never fails. */
  initializeStore: () => Promise<void>;
}

export const useBootstrapStore = create<BootstrapState>()((set) => ({
  isInitialized: false,
  initializeStore: async () => {
    try {
      const snapshot = await invoke<InitDatabaseResponse>("init_database");
      useAppearanceStore.getState().loadFromSettings(snapshot.settings);
      useSongsStore.getState().setCollections(snapshot.collections);
      useUiStore.getState().loadFromSettings(snapshot.settings);
      useAudioStore.getState().loadFromSettings(snapshot.settings);
      useSyncStore.getState().loadFromSettings(snapshot.settings);
      await useSongsStore.getState().searchSongs("", allCategories);
    } catch (e) {
      // The window opens with empty lists and the stores' defaults.
      console.error("Erro ao inicializar store:", e);
      trackError(ErrorSource.storeInit, e);
    }
    set({ isInitialized: true });
  },
}));

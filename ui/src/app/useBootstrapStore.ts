import { create } from "zustand";
import { call } from "@/shell";
import { takeEarly } from "@/shell/early";
import { trackError } from "@/frame/bridge";
import { ErrorSource } from "@/frame/vocabulary";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { useUiStore } from "@/frame/useUiStore";
import { useSongsStore } from "@/library/useSongsStore";
import { useAudioStore } from "@/library/useAudioStore";
import { useSyncStore } from "@/library/useSyncStore";
import { allCategories } from "@/library/types";

export interface BootstrapState {
  /** Loads the start-up snapshot into the stores, then marks the page initialized; never fails. */
  initializeStore: () => Promise<void>;
}

export const useBootstrapStore = create<BootstrapState>()(() => ({
  initializeStore: async () => {
    try {
      const snapshot = await (takeEarly("init_database") ?? call("init_database"));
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
    useUiStore.setState({ isInitialized: true });
  },
}));

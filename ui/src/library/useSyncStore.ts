import { create } from "zustand";
import { call } from "@/shell";
import { errorText } from "@/shell/commands";
import { logAction, saveSetting, trackError } from "@/frame/bridge";
import { ErrorSource, LoggedAction } from "@/frame/vocabulary";
import { readBoolean, readOptionalText, type SettingsMap } from "@/frame/settings";
import { useSongsStore } from "./useSongsStore";
import type { SyncResult } from "./types";

export interface SyncState {
  autoSyncEnabled: boolean;
  isSyncing: boolean;
  lastSyncAt: string | null;
  isOnline: boolean;
  loadFromSettings: (settings: SettingsMap) => void;
  setAutoSyncEnabled: (value: boolean) => void;
  setIsOnline: (value: boolean) => void;
  /** Runs one catalogue sync, or joins the one running; never rejects. */
  triggerSync: () => Promise<SyncResult>;
}

// The sync in flight: a second request while it runs gets the same answer.
let running: Promise<SyncResult> | null = null;

export const useSyncStore = create<SyncState>()((set) => {
  async function runSync(): Promise<SyncResult> {
    logAction(LoggedAction.syncSongs);
    set({ isSyncing: true });
    try {
      const result = await call("sync_songs_cmd");
      const at = new Date().toISOString();
      set({ lastSyncAt: at, isSyncing: false });
      saveSetting("last_sync_at", at);
      const songs = useSongsStore.getState();
      await songs.searchSongs(songs.searchQuery, songs.selectedCategory, { track: false });
      const snapshot = await call("init_database");
      useSongsStore.getState().setCollections(snapshot.collections);
      return result;
    } catch (e) {
      console.error("Erro ao sincronizar louvores:", e);
      trackError(ErrorSource.storeSyncSongs, e);
      set({ isSyncing: false });
      return { updated: 0, added: 0, removed: 0, error: errorText(e) };
    }
  }

  return {
    autoSyncEnabled: true,
    isSyncing: false,
    lastSyncAt: null,
    isOnline: typeof navigator === "undefined" ? true : navigator.onLine,
    loadFromSettings: (settings) =>
      set({
        autoSyncEnabled: readBoolean(settings, "auto_sync_enabled"),
        lastSyncAt: readOptionalText(settings, "last_sync_at"),
      }),
    setAutoSyncEnabled: (value) => {
      set({ autoSyncEnabled: value });
      saveSetting("auto_sync_enabled", value ? "true" : "false");
    },
    setIsOnline: (value) => set({ isOnline: value }),
    triggerSync: () => {
      if (!running) {
        running = runSync().finally(() => {
          running = null;
        });
      }
      return running;
    },
  };
});

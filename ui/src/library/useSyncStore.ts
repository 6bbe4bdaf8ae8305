import { create } from "zustand";
import { saveSetting } from "@/frame/bridge";
import { readBoolean, readOptionalText, type SettingsMap } from "@/frame/settings";
import type { SyncResult } from "./types";

export interface SyncState {
  autoSyncEnabled: boolean;
  isSyncing: boolean;
  lastSyncAt: string | null;
  isOnline: boolean;
  loadFromSettings: (settings: SettingsMap) => void;
  setAutoSyncEnabled: (value: boolean) => void;
  setIsOnline: (value: boolean) => void;
  triggerSync: () => Promise<SyncResult>;
}

export const useSyncStore = create<SyncState>()((set) => ({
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
  // Stand-in until the catalogue sync lands: syncs nothing.
  triggerSync: async () => ({ updated: 0, added: 0, removed: 0 }),
}));

import { useSyncStore } from "./useSyncStore";
import { useOnlineStatus } from "./useOnlineStatus";
import type { SyncResult } from "./types";

export interface AutoSync {
  syncNow: () => Promise<SyncResult>;
  isSyncing: boolean;
  lastSyncAt: string | null;
  isOnline: boolean;
}

// Stand-in until the catalogue sync lands: follows the online state, never syncs by itself.
export function useAutoSync(): AutoSync {
  const isOnline = useOnlineStatus();
  const isSyncing = useSyncStore((s) => s.isSyncing);
  const lastSyncAt = useSyncStore((s) => s.lastSyncAt);
  return {
    syncNow: () => useSyncStore.getState().triggerSync(),
    isSyncing,
    lastSyncAt,
    isOnline,
  };
}

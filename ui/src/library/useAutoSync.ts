import { useCallback, useEffect, useRef } from "react";
import { trackEvent } from "@/frame/bridge";
import { TelemetryEvent } from "@/frame/vocabulary";
import { useUiStore } from "@/frame/useUiStore";
import { useSyncStore } from "./useSyncStore";
import { useOnlineStatus } from "./useOnlineStatus";
import type { SyncResult } from "./types";

export interface AutoSync {
  syncNow: () => Promise<SyncResult>;
  isSyncing: boolean;
  lastSyncAt: string | null;
  isOnline: boolean;
}

/**
 * Syncs once the start-up settings are loaded and whenever the connection comes back, while
 * automatic syncs are allowed; `syncNow` is the manual sync. Each mount keeps its own memory.
 */
export function useAutoSync(): AutoSync {
  const isOnline = useOnlineStatus();
  const isSyncing = useSyncStore((s) => s.isSyncing);
  const lastSyncAt = useSyncStore((s) => s.lastSyncAt);
  const isInitialized = useUiStore((s) => s.isInitialized);
  const decided = useRef(false);
  const lastOnline = useRef(isOnline);

  useEffect(() => {
    if (decided.current || !isInitialized) return;
    decided.current = true;
    const sync = useSyncStore.getState();
    // The store logs and reports a failed sync.
    if (sync.autoSyncEnabled && sync.isOnline) void sync.triggerSync();
  }, [isInitialized]);

  useEffect(() => {
    const was = lastOnline.current;
    lastOnline.current = isOnline;
    const sync = useSyncStore.getState();
    // The store logs and reports a failed sync.
    if (!was && isOnline && decided.current && sync.autoSyncEnabled) void sync.triggerSync();
  }, [isOnline]);

  const syncNow = useCallback(() => {
    trackEvent(TelemetryEvent.syncTriggered);
    return useSyncStore.getState().triggerSync();
  }, []);

  return { syncNow, isSyncing, lastSyncAt, isOnline };
}

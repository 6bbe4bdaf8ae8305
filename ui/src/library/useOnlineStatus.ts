import { useEffect } from "react";
import { useSyncStore } from "./useSyncStore";

/** Keeps the sync store's online flag in step with the page's. */
export function useOnlineStatus(): boolean {
  const isOnline = useSyncStore((s) => s.isOnline);
  useEffect(() => {
    const update = () => useSyncStore.getState().setIsOnline(navigator.onLine);
    update();
    window.addEventListener("online", update);
    window.addEventListener("offline", update);
    return () => {
      window.removeEventListener("online", update);
      window.removeEventListener("offline", update);
    };
  }, []);
  return isOnline;
}

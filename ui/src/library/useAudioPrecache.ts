import { useEffect, useRef } from "react";
import { call } from "@/shell";
import { trackError } from "@/frame/bridge";
import { ErrorSource } from "@/frame/vocabulary";
import { useOnlineStatus } from "./useOnlineStatus";
import { useSongsStore } from "./useSongsStore";

/** Downloads the recordings of the song service list ahead of time, once per page and address. */
export function useAudioPrecache(): void {
  const playlist = useSongsStore((s) => s.playlist);
  const isOnline = useOnlineStatus();
  const requested = useRef(new Set<string>());
  const wasOnline = useRef(isOnline);

  useEffect(() => {
    if (isOnline) {
      for (const song of playlist) {
        const audioUrl = song.audioUrl;
        if (!audioUrl || requested.current.has(audioUrl)) continue;
        requested.current.add(audioUrl);
        call("download_audio", { audioUrl }).catch((error: unknown) => {
          console.error("Erro ao pré-cachear áudio:", error);
          trackError(ErrorSource.audioPrecache, error);
        });
      }
    }
    // Back online: what was asked before the drop is asked again at the next change of the list.
    if (isOnline && !wasOnline.current) requested.current.clear();
    wasOnline.current = isOnline;
  }, [playlist, isOnline]);
}

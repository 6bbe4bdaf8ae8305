import { useCallback, useEffect, useRef, useState } from "react";
import { call } from "@/shell";
import { trackError, trackEvent } from "@/frame/bridge";
import { ErrorSource, TelemetryEvent } from "@/frame/vocabulary";
import {
  isProjecting as projecting,
  projectionOwner,
  stopProjection,
  useProjectionScreen,
} from "@/projection/projectionScreen";
import { useAudioPlayer, type AudioPlayer } from "./useAudioPlayer";
import { useAudioStore, type NowPlayingSong } from "./useAudioStore";
import { useOnlineStatus } from "./useOnlineStatus";
import { useSongsStore } from "./useSongsStore";
import type { Song } from "./types";

export interface NowPlaying extends AudioPlayer {
  nowPlaying: NowPlayingSong | null;
  /** Online, always; offline, whether the selected song's recording is in the cache. */
  isCachedForOffline: boolean;
  startPlaying: (song: Song) => Promise<void>;
}

async function isCached(audioUrl: string): Promise<string | null> {
  return call("get_cached_audio_path", { audioUrl });
}

/** What plays and when it stops: the player tied to the selection, the projection and the network. */
export function useNowPlaying(): NowPlaying {
  const nowPlaying = useAudioStore((s) => s.nowPlaying);
  const isProjecting = useProjectionScreen(projecting);
  const selectedSong = useSongsStore((s) => s.selectedSong);
  const isOnline = useOnlineStatus();

  const onAudioEnd = useCallback(() => {
    useAudioStore.getState().clearNowPlaying();
    const owner = projectionOwner();
    if (!useAudioStore.getState().endProjectionOnAudioEnd || owner === null) return;
    // Nothing waits on the close; stopProjection logs and reports a failure.
    void stopProjection(owner);
  }, []);

  const player = useAudioPlayer({ isOnline, onAudioEnd });
  const { isPlaying, stop, pause, loadAndPlay } = player;

  const [isCachedForOffline, setIsCachedForOffline] = useState(true);
  useEffect(() => {
    if (isOnline) {
      setIsCachedForOffline(true);
      return;
    }
    const audioUrl = selectedSong?.audioUrl;
    if (!audioUrl) {
      setIsCachedForOffline(false);
      return;
    }
    let live = true;
    isCached(audioUrl).then(
      (path) => live && setIsCachedForOffline(path !== null),
      () => live && setIsCachedForOffline(false),
    );
    return () => {
      live = false;
    };
  }, [isOnline, selectedSong]);

  const startPlaying = useCallback(
    async (song: Song) => {
      const audioUrl = song.audioUrl;
      if (!audioUrl) return;
      const begin = () => {
        useAudioStore.getState().setNowPlaying(song, audioUrl);
        // The player shows a recording that will not load as failed.
        void loadAndPlay(audioUrl);
        trackEvent(TelemetryEvent.audioPlayed, { title: song.title, collection: song.collection });
      };
      if (!isOnline) {
        try {
          if ((await isCached(audioUrl)) !== null) begin();
        } catch (error) {
          console.error("Erro ao verificar cache para playback offline:", error);
        }
        return;
      }
      begin();
      // Marked as the one about to play: the back end downloads it ahead of the pre-cache.
      call("download_audio", { audioUrl, playing: true }).catch((error: unknown) => {
        console.error("Erro ao cachear áudio on play:", error);
        trackError(ErrorSource.audioCacheOnPlay, error);
      });
    },
    [isOnline, loadAndPlay],
  );

  // A paused recording whose song is no longer selected, with nothing projected, is dropped.
  useEffect(() => {
    if (!nowPlaying || isPlaying || isProjecting) return;
    if (selectedSong?.id === nowPlaying.song.id) return;
    stop();
    useAudioStore.getState().clearNowPlaying();
  }, [selectedSong, nowPlaying, isPlaying, isProjecting, stop]);

  // Stopping the projection pauses the recording.
  const wasProjecting = useRef(isProjecting);
  useEffect(() => {
    if (wasProjecting.current && !isProjecting && isPlaying) pause();
    wasProjecting.current = isProjecting;
  }, [isProjecting, isPlaying, pause]);

  return { ...player, nowPlaying, isCachedForOffline, startPlaying };
}

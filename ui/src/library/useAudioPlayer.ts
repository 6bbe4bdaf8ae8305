import { useCallback, useEffect, useRef, useState } from "react";
import { call, convertFileSrc } from "@/shell";
import { trackError } from "@/frame/bridge";
import { ErrorSource } from "@/frame/vocabulary";

export interface AudioPlayerState {
  isPlaying: boolean;
  currentTime: number;
  duration: number;
  isLoading: boolean;
  hasError: boolean;
}

export interface AudioPlayer extends AudioPlayerState {
  loadAndPlay: (audioUrl: string) => Promise<void>;
  play: () => void;
  pause: () => void;
  stop: () => void;
  seek: (seconds: number) => void;
}

export interface AudioPlayerOptions {
  isOnline: boolean;
  onAudioEnd: () => void;
}

export const loadTimeoutMs = 15_000;

const initialState: AudioPlayerState = {
  isPlaying: false,
  currentTime: 0,
  duration: 0,
  isLoading: false,
  hasError: false,
};

/** One source being prepared or played: its element once made, and what to undo on release. */
interface Slot {
  audio: HTMLAudioElement | null;
  objectUrl: string | null;
  detach: (() => void) | null;
}

const isAssetAddress = (source: string) => source.startsWith("asset:");

/** Addresses the page may load offline too: the web ones and the shell's own schemes. */
const loadableOffline = (source: string) =>
  source.startsWith("http") || isAssetAddress(source) || source.startsWith("app:");

/**
 * One audio element at a time. A cached recording is read through its asset address into a
 * Blob and played from the object URL (the media player reads no custom scheme); when that
 * fails or stalls, the recording's own address is tried once, online only. Every listener and
 * the load timer act only while their element is still the current one.
 */
export function useAudioPlayer({ isOnline, onAudioEnd }: AudioPlayerOptions): AudioPlayer {
  const [state, setState] = useState<AudioPlayerState>(initialState);
  const latest = useRef({ isOnline, onAudioEnd });
  latest.current = { isOnline, onAudioEnd };
  const current = useRef<Slot | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hasErrorRef = useRef(false);
  // Each loadAndPlay and stop: a cache lookup answered after a newer one is dropped.
  const loads = useRef(0);

  const update = useCallback((patch: Partial<AudioPlayerState>) => {
    if (patch.hasError !== undefined) hasErrorRef.current = patch.hasError;
    setState((s) => ({ ...s, ...patch }));
  }, []);

  const clearTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  const release = useCallback(() => {
    clearTimer();
    const slot = current.current;
    current.current = null;
    if (!slot) return;
    slot.detach?.();
    if (slot.audio) {
      slot.audio.pause();
      slot.audio.src = "";
    }
    if (slot.objectUrl) URL.revokeObjectURL(slot.objectUrl);
  }, [clearTimer]);

  const failStart = useCallback(
    (error: unknown) => {
      console.error("[useAudioPlayer] play() failed:", error);
      trackError(ErrorSource.audioPlay, error);
      update({ hasError: true, isPlaying: false });
    },
    [update],
  );

  const startSource = useCallback(
    (source: string, fallback: string | null) => {
      release();
      const slot: Slot = { audio: null, objectUrl: null, detach: null };
      current.current = slot;
      const isCurrent = () => current.current === slot;
      const fallbackUsable = () => fallback !== null && fallback !== source && latest.current.isOnline;

      let failed = false;
      const onError = () => {
        if (!isCurrent() || failed) return;
        failed = true;
        if (fallbackUsable()) {
          console.warn("[useAudioPlayer] cache URL falhou, tentando URL direta");
          startSource(fallback!, null);
          return;
        }
        clearTimer();
        update({ hasError: true, isLoading: false, isPlaying: false });
      };

      const attach = (src: string) => {
        const audio = new Audio();
        slot.audio = audio;
        let started = false;
        const begin = () => {
          if (!isCurrent() || started) return;
          started = true;
          clearTimer();
          audio.play().then(
            () => {
              if (isCurrent()) update({ isPlaying: true });
            },
            (error: unknown) => {
              if (isCurrent()) failStart(error);
            },
          );
        };
        const onMetadata = () => {
          if (isCurrent()) update({ duration: audio.duration });
        };
        const onCanPlay = () => {
          if (!isCurrent()) return;
          clearTimer();
          update({ isLoading: false });
          begin();
        };
        const onTime = () => {
          if (isCurrent()) update({ currentTime: audio.currentTime });
        };
        const onEnded = () => {
          if (!isCurrent()) return;
          update({ isPlaying: false });
          latest.current.onAudioEnd();
        };
        audio.addEventListener("loadedmetadata", onMetadata);
        audio.addEventListener("canplay", onCanPlay);
        audio.addEventListener("timeupdate", onTime);
        audio.addEventListener("ended", onEnded);
        audio.addEventListener("error", onError);
        slot.detach = () => {
          audio.removeEventListener("loadedmetadata", onMetadata);
          audio.removeEventListener("canplay", onCanPlay);
          audio.removeEventListener("timeupdate", onTime);
          audio.removeEventListener("ended", onEnded);
          audio.removeEventListener("error", onError);
        };
        // Streamed, not buffered to disk first: WebKit's on-disk buffering can leave a download
        // that finished before playback began paused for good.
        audio.preload = "metadata";
        audio.src = src;
        if (audio.readyState >= 3) begin();
      };

      timer.current = setTimeout(() => {
        timer.current = null;
        if (!isCurrent()) return;
        if (fallbackUsable()) {
          console.warn("[useAudioPlayer] timeout no cache, tentando URL direta");
          startSource(fallback!, null);
          return;
        }
        console.error("[useAudioPlayer] loading timeout (15s)");
        trackError(ErrorSource.audioTimeout, "loading timeout (15s)");
        update({ hasError: true, isLoading: false });
      }, loadTimeoutMs);

      if (!isAssetAddress(source)) {
        attach(source);
        return;
      }
      // A failed read counts as the element's first error.
      fetch(source)
        .then((response) => {
          if (!response.ok) throw new Error(`status ${response.status}`);
          return response.blob();
        })
        .then(
          (blob) => {
            if (!isCurrent()) return;
            slot.objectUrl = URL.createObjectURL(blob);
            attach(slot.objectUrl);
          },
          () => onError(),
        );
    },
    [release, clearTimer, update, failStart],
  );

  const loadAndPlay = useCallback(
    async (audioUrl: string) => {
      const load = ++loads.current;
      update({ isLoading: true, hasError: false, isPlaying: false, currentTime: 0, duration: 0 });
      let source = audioUrl;
      let fallback: string | null = null;
      try {
        const path = await call("get_cached_audio_path", { audioUrl });
        if (path) {
          source = convertFileSrc(path);
          fallback = audioUrl;
        }
      } catch {
        // Counted as not cached.
      }
      if (load !== loads.current) return;
      if (!loadableOffline(source) && !latest.current.isOnline) {
        update({ hasError: true, isLoading: false });
        return;
      }
      startSource(source, fallback);
    },
    [startSource, update],
  );

  const play = useCallback(() => {
    const audio = current.current?.audio;
    if (!audio || hasErrorRef.current) return;
    const slot = current.current;
    audio.play().then(
      () => {
        if (current.current === slot) update({ isPlaying: true });
      },
      (error: unknown) => {
        if (current.current === slot) failStart(error);
      },
    );
  }, [update, failStart]);

  const pause = useCallback(() => {
    current.current?.audio?.pause();
    update({ isPlaying: false });
  }, [update]);

  const stop = useCallback(() => {
    loads.current++;
    release();
    hasErrorRef.current = false;
    setState(initialState);
  }, [release]);

  const seek = useCallback(
    (seconds: number) => {
      const audio = current.current?.audio;
      if (audio) audio.currentTime = seconds;
      update({ currentTime: seconds });
    },
    [update],
  );

  useEffect(() => release, [release]);

  return { ...state, loadAndPlay, play, pause, stop, seek };
}

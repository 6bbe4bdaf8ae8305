import { useCallback, useEffect, useRef, type KeyboardEvent, type MouseEvent } from "react";
import { Loader2, Music, Pause, Play } from "lucide-react";
import { useUiStore } from "@/frame/useUiStore";
import { formatAudioTime } from "./formatAudioTime";
import { useOnlineStatus } from "./useOnlineStatus";
import { useSongsStore } from "./useSongsStore";
import type { NowPlaying } from "./useNowPlaying";

const keyStep = 5;

/** The recording of the playing song, or of the selected one, ready to play. */
export function NowPlayingBar(props: NowPlaying) {
  const {
    nowPlaying,
    isCachedForOffline,
    isPlaying,
    isLoading,
    hasError,
    currentTime,
    duration,
    startPlaying,
    play,
    pause,
    seek,
  } = props;
  const selectedSong = useSongsStore((s) => s.selectedSong);
  const setSelectedSong = useSongsStore((s) => s.setSelectedSong);
  const setActiveTab = useUiStore((s) => s.setActiveTab);
  const isOnline = useOnlineStatus();
  const track = useRef<HTMLDivElement>(null);
  const dragEnd = useRef<(() => void) | null>(null);

  // The latest values for the page-wide pointer listeners of a drag.
  const latest = useRef({ duration, seek });
  latest.current = { duration, seek };

  const seekAt = useCallback((clientX: number) => {
    const el = track.current;
    const { duration: length, seek: seekTo } = latest.current;
    if (!el || length <= 0) return;
    const box = el.getBoundingClientRect();
    const share = box.width > 0 ? Math.min(1, Math.max(0, (clientX - box.left) / box.width)) : 0;
    seekTo(share * length);
  }, []);

  useEffect(() => () => dragEnd.current?.(), []);

  const song = nowPlaying?.song ?? selectedSong;
  if (!nowPlaying && !selectedSong?.audioUrl) return null;
  if (!song) return null;
  if (!nowPlaying && !isOnline && !isCachedForOffline) return null;

  const onPlayClick = () => {
    if (nowPlaying) {
      if (isPlaying) pause();
      else play();
    } else if (selectedSong?.audioUrl) {
      // The player shows a recording that will not play as failed.
      void startPlaying(selectedSong);
    }
  };
  const label = isPlaying ? "Pausar" : isLoading ? "Carregando" : "Reproduzir";
  const goTo = `Ir para "${song.title}"`;
  const progress = duration > 0 ? (currentTime / duration) * 100 : 0;

  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    if (latest.current.duration <= 0) return;
    seekAt(e.clientX);
    dragEnd.current?.();
    const move = (ev: globalThis.MouseEvent) => seekAt(ev.clientX);
    const up = () => dragEnd.current?.();
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
    dragEnd.current = () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
      dragEnd.current = null;
    };
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    let to: number;
    switch (e.key) {
      case "ArrowRight":
      case "ArrowUp":
        to = Math.min(duration, currentTime + keyStep);
        break;
      case "ArrowLeft":
      case "ArrowDown":
        to = Math.max(0, currentTime - keyStep);
        break;
      case "Home":
        to = 0;
        break;
      case "End":
        to = duration;
        break;
      default:
        return;
    }
    e.preventDefault();
    seek(to);
  };

  return (
    <div className="now-playing-bar flex h-14 shrink-0 items-center gap-3 border-t border-border bg-card px-4">
      <button
        type="button"
        className="flex size-9 shrink-0 items-center justify-center rounded-full bg-primary text-primary-foreground disabled:opacity-50"
        aria-label={label}
        title={label}
        disabled={!!nowPlaying && (isLoading || hasError)}
        onClick={onPlayClick}
      >
        {isLoading ? (
          <Loader2 aria-hidden="true" className="size-4 animate-spin" />
        ) : isPlaying ? (
          <Pause aria-hidden="true" className="size-4" />
        ) : (
          <Play aria-hidden="true" className="size-4" />
        )}
      </button>
      <button
        type="button"
        className="flex min-w-0 max-w-[16rem] items-center gap-2 text-left text-sm font-medium hover:text-primary"
        title={goTo}
        aria-label={goTo}
        onClick={() => {
          setActiveTab("songs");
          setSelectedSong(song);
        }}
      >
        <Music aria-hidden="true" className="size-4 shrink-0" />
        <span className="truncate">{song.title}</span>
      </button>
      <span className="audio-current-time w-10 shrink-0 text-right text-xs tabular-nums text-muted-foreground">
        {formatAudioTime(currentTime)}
      </span>
      <div
        ref={track}
        role="slider"
        tabIndex={0}
        aria-label="Progresso do áudio"
        aria-valuemin={0}
        aria-valuemax={Math.floor(duration)}
        aria-valuenow={Math.floor(currentTime)}
        className="relative h-1.5 min-w-0 flex-1 cursor-pointer rounded-full bg-muted focus-visible:outline focus-visible:outline-2 focus-visible:outline-primary"
        onMouseDown={onMouseDown}
        onKeyDown={onKeyDown}
      >
        <div className="absolute inset-y-0 left-0 rounded-full bg-primary" style={{ width: `${progress}%` }} />
      </div>
      <span className="audio-duration w-10 shrink-0 text-xs tabular-nums text-muted-foreground">
        {formatAudioTime(duration)}
      </span>
    </div>
  );
}

import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "@/test/shell-mock";
import { song } from "@/test/songs";
import { projectionOwner, startProjection, stopProjection } from "@/projection/projectionScreen";
import { useProjectionStore } from "@/projection/useProjectionStore";
import { formatAudioTime } from "./formatAudioTime";
import { useAudioPlayer } from "./useAudioPlayer";
import { useAudioStore } from "./useAudioStore";
import { useNowPlaying, type NowPlaying } from "./useNowPlaying";
import { useAudioPrecache } from "./useAudioPrecache";
import { useSongsStore } from "./useSongsStore";
import { useSyncStore } from "./useSyncStore";
import { NowPlayingBar } from "./NowPlayingBar";

/** Stands in for the media element: events are fired by the test. */
class FakeAudio extends EventTarget {
  static made: FakeAudio[] = [];
  src = "";
  preload = "";
  readyState = 0;
  currentTime = 0;
  duration = NaN;
  paused = true;
  play = vi.fn(async () => {
    this.paused = false;
  });
  pause = vi.fn(() => {
    this.paused = true;
  });
  constructor() {
    super();
    FakeAudio.made.push(this);
  }
  fire(type: string) {
    act(() => {
      this.dispatchEvent(new Event(type));
    });
  }
}

const last = () => FakeAudio.made[FakeAudio.made.length - 1];
const hymn = song(7, "Hino A", { audioUrl: "https://h/audio/a.wav", collection: "CIA" });
const other = song(8, "Hino B", { audioUrl: "https://h/audio/b.wav" });

let fetchMock: ReturnType<typeof vi.fn>;
let consoleSpies: Array<ReturnType<typeof vi.spyOn>>;

function setOnline(online: boolean) {
  Object.defineProperty(navigator, "onLine", { configurable: true, get: () => online });
  useSyncStore.setState({ isOnline: online });
}

function goOnline(online: boolean) {
  setOnline(online);
  act(() => {
    window.dispatchEvent(new Event(online ? "online" : "offline"));
  });
}

const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });

beforeEach(() => {
  FakeAudio.made = [];
  vi.stubGlobal("Audio", FakeAudio);
  fetchMock = vi.fn(async () => ({ ok: true, status: 200, blob: async () => new Blob(["RIFF"]) }));
  vi.stubGlobal("fetch", fetchMock);
  URL.createObjectURL = vi.fn(() => `blob:app://localhost/${FakeAudio.made.length}`);
  URL.revokeObjectURL = vi.fn();
  consoleSpies = [
    vi.spyOn(console, "error").mockImplementation(() => {}),
    vi.spyOn(console, "warn").mockImplementation(() => {}),
  ];
  useAudioStore.setState(useAudioStore.getInitialState(), true);
  useProjectionStore.setState(useProjectionStore.getInitialState(), true);
  useSongsStore.setState(useSongsStore.getInitialState(), true);
  setOnline(true);
  shell.mockCommand("get_cached_audio_path", () => null);
  shell.mockCommand("download_audio", () => "/home/u/.cantrela/audio_cache/x.wav");
  shell.mockCommand("close_projection", () => null);
});

afterEach(async () => {
  await stopProjection(projectionOwner() ?? "presenter");
  vi.useRealTimers();
  vi.unstubAllGlobals();
  for (const s of consoleSpies) s.mockRestore();
});

const errorsReported = () =>
  shell
    .sentEvents()
    .filter((e) => e.eventType === "error")
    .map((e) => e.payload);

describe("formatAudioTime", () => {
  it.each([
    [0, "0:00"],
    [9.99, "0:09"],
    [75.9, "1:15"],
    [600, "10:00"],
    [3725, "62:05"],
    [NaN, "0:00"],
    [Infinity, "0:00"],
    [-1, "0:00"],
  ])("%s → %s", (seconds, text) => expect(formatAudioTime(seconds)).toBe(text));
});

describe("useAudioPlayer", () => {
  const mount = (isOnline = true, onAudioEnd = vi.fn()) =>
    renderHook((p: { isOnline: boolean }) => useAudioPlayer({ isOnline: p.isOnline, onAudioEnd }), {
      initialProps: { isOnline },
    });

  it("plays a cached recording from a Blob of its asset address and revokes it when replaced", async () => {
    shell.mockCommand("get_cached_audio_path", () => "/home/u/.cantrela/audio_cache/abc.wav");
    const { result } = mount();
    await act(() => result.current.loadAndPlay(hymn.audioUrl!));
    await flush();
    expect(fetchMock).toHaveBeenCalledWith(
      "asset://localhost/" + encodeURIComponent("/home/u/.cantrela/audio_cache/abc.wav"),
    );
    const audio = last();
    expect(audio.src).toBe("blob:app://localhost/0");
    audio.duration = 10;
    audio.fire("loadedmetadata");
    audio.fire("canplay");
    await flush();
    expect(audio.play).toHaveBeenCalledTimes(1);
    expect(result.current).toMatchObject({ isPlaying: true, isLoading: false, duration: 10 });

    await act(() => result.current.loadAndPlay(other.audioUrl!));
    await flush();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:app://localhost/0");
    expect(audio.pause).toHaveBeenCalled();
    expect(audio.src).toBe("");
  });

  it("falls back once to the address when the cached file fails, online only", async () => {
    shell.mockCommand("get_cached_audio_path", () => "/c/abc.wav");
    fetchMock.mockResolvedValue({ ok: false, status: 404, blob: async () => new Blob([]) });
    const { result } = mount();
    await act(() => result.current.loadAndPlay(hymn.audioUrl!));
    await flush();
    expect(FakeAudio.made).toHaveLength(1);
    expect(last().src).toBe(hymn.audioUrl);
    expect(console.warn).toHaveBeenCalledWith("[useAudioPlayer] cache URL falhou, tentando URL direta");
    // The address fails too: no third try.
    last().fire("error");
    expect(FakeAudio.made).toHaveLength(1);
    expect(result.current).toMatchObject({ hasError: true, isLoading: false, isPlaying: false });

    const offline = mount(false);
    await act(() => offline.result.current.loadAndPlay(hymn.audioUrl!));
    await flush();
    expect(FakeAudio.made).toHaveLength(1);
    expect(offline.result.current).toMatchObject({ hasError: true, isLoading: false });
  });

  it("times out after 15 s: to the address from the cache, else an error reported once", async () => {
    vi.useFakeTimers();
    shell.mockCommand("get_cached_audio_path", () => "/c/slow.wav");
    fetchMock.mockReturnValue(new Promise(() => {}));
    const { result } = mount();
    await act(() => result.current.loadAndPlay(hymn.audioUrl!));
    act(() => {
      vi.advanceTimersByTime(14_999);
    });
    expect(FakeAudio.made).toHaveLength(0);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(console.warn).toHaveBeenCalledWith("[useAudioPlayer] timeout no cache, tentando URL direta");
    expect(last().src).toBe(hymn.audioUrl);
    expect(errorsReported()).toEqual([]);

    act(() => {
      vi.advanceTimersByTime(15_000);
    });
    expect(FakeAudio.made).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith("[useAudioPlayer] loading timeout (15s)");
    expect(errorsReported()).toEqual([{ source: "audio.timeout", message: "loading timeout (15s)" }]);
    expect(result.current).toMatchObject({ hasError: true, isLoading: false });
    // Still the current element: playable later, it plays.
    last().fire("canplay");
    await act(async () => {});
    expect(last().play).toHaveBeenCalled();
  });

  it("ignores an element that was replaced", async () => {
    const onAudioEnd = vi.fn();
    const { result } = mount(true, onAudioEnd);
    await act(() => result.current.loadAndPlay(hymn.audioUrl!));
    const first = last();
    await act(() => result.current.loadAndPlay(other.audioUrl!));
    const second = last();
    expect(second).not.toBe(first);
    first.currentTime = 42;
    first.fire("timeupdate");
    first.fire("canplay");
    first.fire("ended");
    first.fire("error");
    expect(first.play).not.toHaveBeenCalled();
    expect(onAudioEnd).not.toHaveBeenCalled();
    expect(result.current).toMatchObject({ currentTime: 0, hasError: false, isLoading: true });
  });

  it("reports a refused start, and seeks and stops", async () => {
    const { result } = mount();
    await act(() => result.current.loadAndPlay(hymn.audioUrl!));
    const audio = last();
    audio.play.mockRejectedValueOnce(new Error("NotAllowedError"));
    audio.fire("canplay");
    await flush();
    expect(errorsReported()).toEqual([{ source: "audio.play", message: "NotAllowedError" }]);
    expect(result.current).toMatchObject({ hasError: true, isPlaying: false });
    act(() => result.current.seek(3));
    expect(audio.currentTime).toBe(3);
    act(() => result.current.stop());
    expect(result.current).toMatchObject({ isPlaying: false, currentTime: 0, duration: 0, hasError: false });
    expect(audio.src).toBe("");
  });
});

describe("useNowPlaying", () => {
  const mount = () => renderHook(() => useNowPlaying());

  async function playToEnd(result: { current: NowPlaying }) {
    await act(() => result.current.startPlaying(hymn));
    await flush();
    last().fire("canplay");
    await flush();
    last().fire("ended");
  }

  it.each([
    [true, true, true],
    [false, true, false],
    [true, false, false],
  ])("end with the setting %s and projecting %s closes the projection: %s", async (setting, projecting, closes) => {
    useAudioStore.setState({ endProjectionOnAudioEnd: setting });
    if (projecting) startProjection("presenter", "DUMMY1");
    useProjectionStore.setState({ isFrozen: projecting });
    useSongsStore.setState({ selectedSong: hymn });
    const { result } = mount();
    await playToEnd(result);
    expect(useAudioStore.getState().nowPlaying).toBeNull();
    expect(shell.callsOf("close_projection")).toHaveLength(closes ? 1 : 0);
    expect(projectionOwner()).toBe(projecting && !closes ? "presenter" : null);
  });

  it("starts online with the usage event and a download, offline only from the cache", async () => {
    useSongsStore.setState({ selectedSong: hymn });
    const { result } = mount();
    await act(() => result.current.startPlaying(hymn));
    expect(useAudioStore.getState().nowPlaying).toEqual({ song: hymn, audioUrl: hymn.audioUrl });
    expect(shell.callsOf("download_audio")).toEqual([{ audioUrl: hymn.audioUrl, playing: true }]);
    expect(shell.sentEvents()).toContainEqual({
      eventType: "audio_played",
      payload: { title: "Hino A", collection: "CIA" },
    });

    act(() => result.current.stop());
    act(() => useAudioStore.getState().clearNowPlaying());
    goOnline(false);
    await act(() => result.current.startPlaying(hymn));
    expect(useAudioStore.getState().nowPlaying).toBeNull();
    shell.mockCommand("get_cached_audio_path", () => "/c/a.wav");
    await act(() => result.current.startPlaying(hymn));
    expect(useAudioStore.getState().nowPlaying?.song).toBe(hymn);
    expect(shell.callsOf("download_audio")).toHaveLength(1);
  });

  it("drops a paused recording when another song is selected and nothing is projected", async () => {
    useSongsStore.setState({ selectedSong: hymn });
    const { result } = mount();
    await act(() => result.current.startPlaying(hymn));
    last().fire("canplay");
    await flush();
    // Playing: a new selection changes nothing.
    act(() => useSongsStore.setState({ selectedSong: other }));
    expect(useAudioStore.getState().nowPlaying?.song).toBe(hymn);
    act(() => result.current.pause());
    expect(useAudioStore.getState().nowPlaying).toBeNull();
    expect(last().src).toBe("");
  });

  it("pauses when the projection stops while playing", async () => {
    useSongsStore.setState({ selectedSong: hymn });
    startProjection("presenter", "DUMMY1");
    const { result } = mount();
    await act(() => result.current.startPlaying(hymn));
    last().fire("canplay");
    await flush();
    expect(result.current.isPlaying).toBe(true);
    await act(() => stopProjection("presenter"));
    expect(result.current.isPlaying).toBe(false);
    expect(last().pause).toHaveBeenCalled();
    expect(useAudioStore.getState().nowPlaying?.song).toBe(hymn);
  });
});

describe("useAudioPrecache", () => {
  it("asks once per address, again only after the connection came back", () => {
    renderHook(() => useAudioPrecache());
    const plain = song(9, "Sem áudio");
    act(() => useSongsStore.setState({ playlist: [hymn, plain] }));
    act(() => useSongsStore.setState({ playlist: [plain] }));
    act(() => useSongsStore.setState({ playlist: [plain, hymn] }));
    expect(shell.callsOf("download_audio")).toEqual([{ audioUrl: hymn.audioUrl }]);

    goOnline(false);
    act(() => useSongsStore.setState({ playlist: [plain, hymn, other] }));
    expect(shell.callsOf("download_audio")).toHaveLength(1);
    goOnline(true);
    expect(shell.callsOf("download_audio").map((a) => a.audioUrl)).toEqual([hymn.audioUrl, other.audioUrl]);
    act(() => useSongsStore.setState({ playlist: [hymn, other] }));
    expect(shell.callsOf("download_audio").map((a) => a.audioUrl)).toEqual([
      hymn.audioUrl,
      other.audioUrl,
      hymn.audioUrl,
      other.audioUrl,
    ]);
  });

  it("logs and reports a failed download", async () => {
    shell.mockCommand("download_audio", () => {
      throw "Download retornou status 404 Not Found";
    });
    renderHook(() => useAudioPrecache());
    act(() => useSongsStore.setState({ playlist: [hymn] }));
    await flush();
    expect(console.error).toHaveBeenCalledWith("Erro ao pré-cachear áudio:", "Download retornou status 404 Not Found");
    expect(errorsReported()).toEqual([{ source: "audio.precache", message: "Download retornou status 404 Not Found" }]);
  });
});

describe("NowPlayingBar", () => {
  function Bar() {
    return <NowPlayingBar {...useNowPlaying()} />;
  }

  it("offers the selected song, plays, seeks by keys and goes to the song", async () => {
    const { container } = render(<Bar />);
    expect(container).toBeEmptyDOMElement();
    act(() => useSongsStore.setState({ selectedSong: hymn }));
    expect(screen.getByRole("button", { name: "Reproduzir" })).toBeEnabled();
    expect(screen.getByRole("button", { name: 'Ir para "Hino A"' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Reproduzir" }));
    await flush();
    expect(screen.getByRole("button", { name: "Carregando" })).toBeDisabled();
    const audio = last();
    audio.duration = 10;
    audio.fire("loadedmetadata");
    audio.fire("canplay");
    await flush();
    expect(screen.getByRole("button", { name: "Pausar" })).toBeEnabled();
    expect(screen.getByText("0:10")).toBeInTheDocument();

    const slider = screen.getByRole("slider", { name: "Progresso do áudio" });
    expect(slider).toHaveAttribute("aria-valuemax", "10");
    fireEvent.keyDown(slider, { key: "ArrowRight" });
    expect(audio.currentTime).toBe(5);
    fireEvent.keyDown(slider, { key: "ArrowUp" });
    expect(audio.currentTime).toBe(10);
    fireEvent.keyDown(slider, { key: "ArrowLeft" });
    expect(audio.currentTime).toBe(5);
    fireEvent.keyDown(slider, { key: "Home" });
    expect(audio.currentTime).toBe(0);
    fireEvent.keyDown(slider, { key: "ArrowDown" });
    expect(audio.currentTime).toBe(0);
    fireEvent.keyDown(slider, { key: "End" });
    expect(audio.currentTime).toBe(10);

    slider.getBoundingClientRect = () => ({ left: 100, width: 200 }) as DOMRect;
    fireEvent.mouseDown(slider, { clientX: 150 });
    expect(audio.currentTime).toBe(2.5);
    fireEvent.mouseMove(document, { clientX: 400 });
    expect(audio.currentTime).toBe(10);
    fireEvent.mouseUp(document);
    fireEvent.mouseMove(document, { clientX: 100 });
    expect(audio.currentTime).toBe(10);

    act(() => useSongsStore.setState({ selectedSong: other }));
    fireEvent.click(screen.getByRole("button", { name: 'Ir para "Hino A"' }));
    expect(useSongsStore.getState().selectedSong).toBe(hymn);
  });

  it("hides offline when the selected recording is not cached", async () => {
    const { container } = render(<Bar />);
    goOnline(false);
    act(() => useSongsStore.setState({ selectedSong: hymn }));
    await flush();
    expect(container).toBeEmptyDOMElement();
    shell.mockCommand("get_cached_audio_path", () => "/c/a.wav");
    act(() => useSongsStore.setState({ selectedSong: { ...hymn } }));
    await flush();
    expect(screen.getByRole("button", { name: "Reproduzir" })).toBeInTheDocument();
  });
});

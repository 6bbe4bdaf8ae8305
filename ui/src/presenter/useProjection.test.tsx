import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { calls, callsOf, deliverEvent, loggedActions, mockCommand, sentEvents } from "@/test/shell-mock";
import { answerProjectionCommands, monitorInfo, resetWindowManager, windowManager } from "@/test/window-manager";
import { song } from "@/test/songs";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { useUiStore, type Tab } from "@/frame/useUiStore";
import { useBibleStore } from "@/library/useBibleStore";
import { useSongsStore } from "@/library/useSongsStore";
import { ConfirmStopDialog } from "@/projection/ConfirmStopDialog";
import * as clock from "@/clock/clockController";
import { useClockStore } from "@/clock/useClockStore";
import {
  noticeMonitors,
  projectionOwner,
  projectionState,
  startProjection,
  stopProjection,
  watchProjectionScreen,
  type ScreenOwner,
} from "@/projection/projectionScreen";
import { slidesOf, useProjection } from "./useProjection";
import { useProjectionStore } from "@/projection/useProjectionStore";
import { useTabGuard, useTabGuardStore } from "@/projection/useTabGuard";

vi.mock("@/projection/projectionWindowManager", async () =>
  (await import("@/test/window-manager")).fakeWindowManager(),
);
const ensure = windowManager.ensure;
let unwatch = () => {};

const initial = {
  look: useAppearanceStore.getState(),
  projection: useProjectionStore.getState(),
  clock: useClockStore.getState(),
  songs: useSongsStore.getState(),
  bible: useBibleStore.getState(),
};

const hymn = song(7, "Castelo Forte", {
  number: 123,
  content: "um\ndois\n\ntrês\nquatro\n\ncinco\nseis",
  isOverride: false,
  apiId: "abc",
  subtitle: ["primeira", "segunda", "terceira", "quarta"],
});

const sentContents = () => callsOf("project_slide").map((a) => a.content);
const flush = () => act(async () => {});
const key = (k: string, init: KeyboardEventInit = {}) =>
  act(() => {
    fireEvent.keyDown(window, { key: k, ...init });
  });
/** Who projects and the freeze, as the presenter's readers see them. */
const projection = () => {
  const { owner, projectingTab } = projectionState();
  return { ...useProjectionStore.getState(), isProjecting: owner !== null, projectingTab };
};

function mount(monitor = "DUMMY1") {
  return renderHook(({ m }) => useProjection(m), { initialProps: { m: monitor } });
}

async function startOn(index = 0) {
  const hook = mount();
  act(() => useSongsStore.getState().setActiveSlideIndex(index));
  await act(() => hook.result.current.handleStartProjection());
  return hook;
}

beforeEach(() => {
  useAppearanceStore.setState(initial.look, true);
  useProjectionStore.setState(initial.projection, true);
  useClockStore.setState(initial.clock, true);
  useSongsStore.setState({ ...initial.songs, selectedSong: hymn, activeSlideIndex: 0 });
  useBibleStore.setState(initial.bible, true);
  useTabGuardStore.setState({ showModal: false, pendingTab: null });
  useUiStore.setState({ activeTab: "songs", selectedMonitor: "DUMMY1", awayMonitor: null });
  resetWindowManager();
  answerProjectionCommands();
  noticeMonitors([monitorInfo("DUMMY0"), monitorInfo("DUMMY1", 1280)]);
  unwatch = watchProjectionScreen();
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(async () => {
  await stopProjection(projectionOwner() ?? "presenter");
  clock.stopTicker();
  clock.unwatchClockStyle();
  unwatch();
});

describe("slides and the payload", () => {
  it("starts: sends slide 0 to the monitor the manager used, in the payload's order", async () => {
    ensure.mockImplementation(async () => "DUMMY0");
    const log = vi.mocked(console.log);
    const hook = await startOn(-1);
    expect(hook.result.current.slides).toHaveLength(3);
    expect(useSongsStore.getState().activeSlideIndex).toBe(0);
    const [args] = callsOf("project_slide");
    expect(Object.keys(args)).toEqual([
      "monitor",
      "title",
      "content",
      "background",
      "itemType",
      "titleColor",
      "lyricsColor",
      "titleFont",
      "titleSize",
      "titleWeight",
      "lyricsFont",
      "lyricsSize",
      "lyricsWeight",
      "projectionMode",
      "titleArea",
      "contentArea",
      "lyricsArea",
      "bibleTitleArea",
      "bibleContentArea",
      "songBackground",
      "songBodyBackground",
      "bibleBackground",
      "generation",
    ]);
    const look = initial.look;
    expect(args).toMatchObject({
      monitor: "DUMMY0",
      title: "123 - Castelo Forte",
      itemType: "song",
      background: look.songBackground,
      lyricsSize: look.songLyricsSize,
    });
    expect(String(args.content)).toContain("UM<br />DOIS");
    expect(log).toHaveBeenCalledWith(
      "[projection] Iniciando projeção — música:",
      "Castelo Forte",
      "slides:",
      3,
      "monitor:",
      "DUMMY1",
    );
    expect(log).toHaveBeenCalledWith("[projection] Projeção iniciada com sucesso");
    expect(sentEvents()).toContainEqual({
      eventType: "song_projected",
      payload: { title: "Castelo Forte", collection: "Avulsos" },
    });
    expect(loggedActions()).toContainEqual({ action: "set_projecting", details: { projecting: true } });
    expect(projection()).toMatchObject({ isProjecting: true, projectingTab: "songs" });
    // Nothing else goes out for the same slide.
    await flush();
    expect(callsOf("project_slide")).toHaveLength(1);
  });

  it("a failed send keeps the projection on and still logs success and the event", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    ensure.mockImplementation(async () => {
      throw "sem janela";
    });
    await startOn(0);
    expect(error).toHaveBeenCalledWith("[projection] Erro ao projetar:", "sem janela");
    expect(projection().isProjecting).toBe(true);
    expect(console.log).toHaveBeenCalledWith("[projection] Projeção iniciada com sucesso");
    expect(sentEvents().map((e) => e.eventType)).toEqual(expect.arrayContaining(["error", "song_projected"]));
  });

  it.each([
    ["default mode: stanzas", "default", {}, 3, "songLyricsSize"],
    ["subtitle mode, catalogue song: one slide per entry", "subtitle", {}, 4, "subtitleFontSize"],
    ["subtitle mode, local edit: line pairs", "subtitle", { isOverride: true }, 3, "subtitleFontSize"],
    ["subtitle mode, no catalogue id: line pairs", "subtitle", { apiId: null }, 3, "subtitleFontSize"],
  ] as const)("%s", async (_name, mode, extra, count, sizeField) => {
    useAppearanceStore.setState({ projectionMode: mode, subtitleFontSize: 41 });
    useSongsStore.setState({ selectedSong: { ...hymn, ...extra } });
    const hook = await startOn(0);
    expect(hook.result.current.slides).toHaveLength(count);
    expect(callsOf("project_slide")[0].lyricsSize).toBe(useAppearanceStore.getState()[sizeField]);
  });

  it("an item is cut into slides once per mode: a key press does not cut it again", () => {
    const cut = slidesOf(hymn, "default");
    expect(slidesOf(hymn, "default")).toBe(cut);
    expect(slidesOf(hymn, "subtitle")).toHaveLength(4);
    expect(slidesOf({ ...hymn, content: "um" }, "default")).toHaveLength(1);
    expect(slidesOf(null, "default")).toEqual([]);
  });

  it("a song title past what the back end takes is sent, and frozen, held to 3,000 characters", async () => {
    // 300,000 bytes of UTF-8, past the 256 KB the back end refuses a slide at.
    const title = "Á".repeat(150_000);
    useSongsStore.setState({ selectedSong: { ...hymn, number: null, title } });
    const hook = await startOn(0);
    const sent = String(callsOf("project_slide")[0].title);
    expect(sent).toBe(title.slice(0, 3000));
    expect(new TextEncoder().encode(sent).length).toBeLessThanOrEqual(256 * 1024);
    act(() => hook.result.current.toggleFreeze());
    expect(projection().frozenContent?.title).toBe(sent);
  });

  it.each([
    ["default", 1, "João 3:17"],
    ["subtitle", 0, "João 3:16"],
  ])("a Bible item in %s mode uses the Bible look and sends bible_used", async (mode, index, title) => {
    useUiStore.setState({ activeTab: "bible" });
    useAppearanceStore.setState({ projectionMode: mode, subtitleFontSize: 41 });
    useBibleStore.setState({
      selectedBibleSong: {
        title: "João 3",
        content: "[João 3:16]\n16. Porque Deus amou\n\n[João 3:17]\n17. Porque Deus enviou",
        collection: "Bíblia",
      },
      activeBibleSlideIndex: index,
    });
    const hook = mount();
    await act(() => hook.result.current.handleStartProjection());
    const [args] = callsOf("project_slide");
    expect(args).toMatchObject({ itemType: "bible", title, lyricsSize: initial.look.bibleLyricsSize });
    expect(sentEvents()).toContainEqual({
      eventType: "bible_used",
      payload: { title: "João 3", collection: "Bíblia" },
    });
  });
});

describe("sends", () => {
  it("selecting the projected slide again re-sends it; other moves send only on a change", async () => {
    const hook = await startOn(0);
    await act(async () => hook.result.current.handleSelectSlide(0));
    expect(callsOf("project_slide")).toHaveLength(2);
    act(() => useSongsStore.getState().setActiveSlideIndex(1));
    await flush();
    expect(callsOf("project_slide")).toHaveLength(3);
    act(() => useSongsStore.setState({ searchQuery: "dois" }));
    await flush();
    expect(callsOf("project_slide")).toHaveLength(3);
  });

  it("a change of the look re-sends the projected slide once", async () => {
    await startOn(0);
    act(() => useAppearanceStore.setState({ songLyricsColor: "#123456" }));
    await flush();
    expect(callsOf("project_slide").map((a) => a.lyricsColor)).toEqual([initial.look.songLyricsColor, "#123456"]);
  });

  it("freeze on 1, select 3, unfreeze: 3 is sent once; back to 1 first: nothing", async () => {
    const hook = await startOn(0);
    act(() => hook.result.current.toggleFreeze());
    expect(projection().frozenContent).toMatchObject({ type: "slide", title: "123 - Castelo Forte", itemType: "song" });
    await act(async () => hook.result.current.handleSelectSlide(2));
    act(() => hook.result.current.toggleFreeze());
    await flush();
    expect(sentContents()).toHaveLength(2);
    expect(String(sentContents()[1])).toContain("CINCO");
    expect(projection().frozenContent).toBeNull();

    act(() => hook.result.current.toggleFreeze());
    await act(async () => hook.result.current.handleSelectSlide(0));
    await act(async () => hook.result.current.handleSelectSlide(2));
    act(() => hook.result.current.toggleFreeze());
    await flush();
    expect(sentContents()).toHaveLength(2);
  });

  it("the last slide's next stops; stop while frozen does nothing", async () => {
    const hook = await startOn(2);
    act(() => hook.result.current.toggleFreeze());
    act(() => hook.result.current.handleStopProjection());
    expect(projection().isProjecting).toBe(true);
    act(() => hook.result.current.toggleFreeze());
    act(() => hook.result.current.goNext());
    expect(projection()).toMatchObject({ isProjecting: false, isFrozen: false });
    expect(callsOf("close_projection")).toHaveLength(1);
  });
});

describe("keys", () => {
  it.each([
    ["ArrowRight", 1],
    ["ArrowDown", 1],
    ["ArrowLeft", 0],
    ["ArrowUp", 0],
  ])("%s moves while projecting", async (k, index) => {
    await startOn(1);
    const before = useSongsStore.getState().activeSlideIndex;
    await key(k);
    await flush();
    expect(useSongsStore.getState().activeSlideIndex).toBe(before + (index === 1 ? 1 : -1));
    expect(sentContents()).toHaveLength(2);
  });

  it("with the window known to stand, the next slide leaves inside the key press, before the store moves", async () => {
    await startOn(0);
    ensure.mockClear();
    let indexAtSend: number | null = null;
    mockCommand("project_slide", () => {
      indexAtSend ??= useSongsStore.getState().activeSlideIndex;
      return null;
    });
    fireEvent.keyDown(window, { key: "ArrowRight" });
    // Sent synchronously, with no shell round trip before it, while the store still shows 0.
    expect(sentContents()).toHaveLength(2);
    expect(indexAtSend).toBe(0);
    expect(ensure).not.toHaveBeenCalled();
    await flush();
    expect(useSongsStore.getState().activeSlideIndex).toBe(1);
    expect(sentContents()).toHaveLength(2);
  });

  it("F5 starts and stops, also in a text field; other keys there do nothing", async () => {
    mount();
    const input = document.createElement("input");
    document.body.append(input);
    await act(async () => {
      fireEvent.keyDown(input, { key: "F5" });
    });
    expect(projection().isProjecting).toBe(true);
    await act(async () => {
      fireEvent.keyDown(input, { key: "ArrowRight" });
      fireEvent.keyDown(input, { key: "Escape" });
    });
    expect(useSongsStore.getState().activeSlideIndex).toBe(0);
    expect(projection().isProjecting).toBe(true);
    await key("F5");
    expect(projection().isProjecting).toBe(false);
    input.remove();
  });

  it("F5 always has its default prevented, F10 freezes also while idle", async () => {
    useSongsStore.setState({ selectedSong: null });
    mount();
    const f5 = new KeyboardEvent("keydown", { key: "F5", cancelable: true });
    act(() => void window.dispatchEvent(f5));
    expect(f5.defaultPrevented).toBe(true);
    expect(projection().isProjecting).toBe(false);
    await key("F10");
    expect(projection().isFrozen).toBe(true);
  });

  it("Escape stops, but not while frozen", async () => {
    await startOn(0);
    await key("F10");
    await key("Escape");
    expect(projection().isProjecting).toBe(true);
    await key("F10");
    await key("Escape");
    expect(projection().isProjecting).toBe(false);
  });

  it.each([
    ["Enter", 0, true],
    [" ", 0, true],
    ["PageDown", 0, true],
    ["ArrowRight", 1, true],
    ["Escape", 0, false],
  ])("forwarded %j: index %i, projecting %s", async (k, index, projecting) => {
    await startOn(0);
    await act(async () => deliverEvent("projection-key-press", { key: k }));
    expect(useSongsStore.getState().activeSlideIndex).toBe(index);
    expect(projection().isProjecting).toBe(projecting);
  });

  it("keys are left alone while the stop dialog is open", async () => {
    await startOn(0);
    useTabGuardStore.setState({ showModal: true, pendingTab: "gallery" });
    await key("Escape");
    await act(async () => deliverEvent("projection-key-press", { key: "Escape" }));
    await key("ArrowRight");
    expect(projection().isProjecting).toBe(true);
    expect(useSongsStore.getState().activeSlideIndex).toBe(0);
  });
});

describe("monitor and window events", () => {
  it("a new monitor while idle resets the window and sends nothing", async () => {
    const hook = mount("");
    hook.rerender({ m: "DUMMY1" });
    await flush();
    expect(callsOf("reset_projection_window")).toEqual([]);
    hook.rerender({ m: "DUMMY0" });
    await flush();
    expect(callsOf("reset_projection_window")).toHaveLength(1);
    expect(callsOf("project_slide")).toEqual([]);
  });

  it("a new monitor while projecting resets, then sends the slide there once", async () => {
    const hook = await startOn(1);
    hook.rerender({ m: "DUMMY0" });
    await flush();
    expect(callsOf("reset_projection_window")).toHaveLength(1);
    expect(callsOf("project_slide").map((a) => a.monitor)).toEqual(["DUMMY1", "DUMMY0"]);
    const order = calls.map((c) => c.cmd);
    expect(order.lastIndexOf("project_slide")).toBeGreaterThan(order.indexOf("reset_projection_window"));
  });

  it("while frozen nothing moves; unfreezing sends to the new monitor", async () => {
    const hook = await startOn(0);
    act(() => hook.result.current.toggleFreeze());
    hook.rerender({ m: "DUMMY0" });
    await flush();
    expect(callsOf("reset_projection_window")).toEqual([]);
    act(() => hook.result.current.toggleFreeze());
    await flush();
    expect(callsOf("project_slide").map((a) => a.monitor)).toEqual(["DUMMY1", "DUMMY0"]);
  });

  it("projection-closed clears both flags; the next start sends again", async () => {
    const hook = await startOn(0);
    await act(async () => deliverEvent("projection-closed", { reason: "destroyed" }));
    expect(projection()).toMatchObject({ isProjecting: false, isFrozen: false });
    await act(() => hook.result.current.handleStartProjection());
    expect(callsOf("project_slide")).toHaveLength(2);
  });

  it("a monitor that only stands in for an unplugged one moves nothing", async () => {
    const hook = await startOn(0);
    act(() => useUiStore.setState({ awayMonitor: "DUMMY1", selectedMonitor: "DUMMY0" }));
    hook.rerender({ m: "DUMMY0" });
    await flush();
    expect(callsOf("reset_projection_window")).toEqual([]);
    expect(callsOf("project_slide").map((a) => a.monitor)).toEqual(["DUMMY1"]);
  });

  it("the projection ends when its monitor leaves the list, and sends nothing more", async () => {
    const hook = await startOn(0);
    const generation = callsOf("project_slide")[0].generation;
    act(() => noticeMonitors([monitorInfo("DUMMY0")]));
    expect(projection()).toMatchObject({ isProjecting: false, isFrozen: false });
    expect(projectionOwner()).toBeNull();
    expect(callsOf("close_projection")).toEqual([{ generation }]);
    expect(callsOf("reset_projection_window")).toHaveLength(1);
    hook.rerender({ m: "DUMMY0" });
    await key("ArrowRight");
    await flush();
    expect(callsOf("project_slide")).toHaveLength(1);
  });

  it("unfreezing on another tab makes it the projecting tab", async () => {
    const hook = await startOn(0);
    act(() => hook.result.current.toggleFreeze());
    act(() => useUiStore.setState({ activeTab: "bible" }));
    act(() => hook.result.current.toggleFreeze());
    expect(projection().projectingTab).toBe("bible");
  });
});

describe("tab guard", () => {
  function Guarded() {
    const guard = useTabGuard();
    return (
      <>
        <button onClick={() => guard.handleTabChange("gallery")}>Galeria</button>
        <button onClick={() => guard.handleTabChange("settings")}>Opções</button>
        <button onClick={() => guard.handleTabChange("songs")}>Louvor</button>
        <button onClick={() => guard.handleTabChange("clock")}>Relógio</button>
        <ConfirmStopDialog
          isOpen={guard.showModal}
          onConfirm={guard.confirmTabChange}
          onCancel={guard.cancelTabChange}
        />
      </>
    );
  }
  const tab = () => useUiStore.getState().activeTab;

  // Who projected from which tab, whether it is frozen, the tab the operator is on and the one
  // asked for, and where the operator ends up ("asks": the dialog opens instead).
  it.each([
    ["nothing projecting", null, false, "songs", "gallery", "gallery"],
    ["frozen", ["presenter", "songs"], true, "songs", "gallery", "gallery"],
    ["to settings", ["presenter", "songs"], false, "songs", "settings", "settings"],
    ["back to the projecting tab", ["presenter", "songs"], false, "settings", "songs", "songs"],
    ["projecting: asks", ["presenter", "songs"], false, "songs", "gallery", "asks"],
    ["the gallery projecting: asks", ["gallery", "gallery"], false, "gallery", "songs", "asks"],
    ["clock projecting: asks", ["clock", "clock"], false, "clock", "songs", "asks"],
    ["clock projecting, back from settings", ["clock", "clock"], false, "settings", "clock", "clock"],
  ] as const)("%s", (_name, started, frozen, from, to, outcome) => {
    if (started) {
      const [owner, tab]: readonly [ScreenOwner, Tab] = started;
      useUiStore.setState({ activeTab: tab });
      startProjection(owner, "DUMMY1");
    }
    useProjectionStore.setState({ isFrozen: frozen });
    useUiStore.setState({ activeTab: from });
    render(<Guarded />);
    const labels = { gallery: "Galeria", settings: "Opções", songs: "Louvor", clock: "Relógio" };
    fireEvent.click(screen.getByRole("button", { name: labels[to] }));
    if (outcome === "asks") {
      expect(tab()).toBe(from);
      expect(screen.getByText("Parar Projeção?")).toBeInTheDocument();
      expect(useTabGuardStore.getState().pendingTab).toBe(to);
    } else {
      expect(tab()).toBe(outcome);
      expect(screen.queryByText("Parar Projeção?")).toBeNull();
    }
  });

  it("confirm closes the projection and changes the tab; cancel keeps everything", async () => {
    await startOn(0);
    render(<Guarded />);
    fireEvent.click(screen.getByRole("button", { name: "Galeria" }));
    expect(screen.getByRole("button", { name: "Manter Projeção" })).toHaveFocus();
    fireEvent.click(screen.getByRole("button", { name: "Manter Projeção" }));
    expect(tab()).toBe("songs");
    expect(projection().isProjecting).toBe(true);
    expect(callsOf("close_projection")).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "Galeria" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Parar e Trocar" })));
    expect(tab()).toBe("gallery");
    expect(projection()).toMatchObject({ isProjecting: false, isFrozen: false });
    expect(callsOf("close_projection")).toHaveLength(1);
    expect(useTabGuardStore.getState()).toEqual({ showModal: false, pendingTab: null });
  });

  it("Escape in the open dialog only cancels it", async () => {
    await startOn(0);
    render(<Guarded />);
    fireEvent.click(screen.getByRole("button", { name: "Galeria" }));
    await act(async () => {
      fireEvent.keyDown(screen.getByRole("button", { name: "Manter Projeção" }), { key: "Escape" });
    });
    expect(screen.queryByText("Parar Projeção?")).toBeNull();
    expect(projection().isProjecting).toBe(true);
    expect(callsOf("close_projection")).toEqual([]);
  });

  it("confirm on the clock ends the clock's projection", async () => {
    useUiStore.setState({ activeTab: "clock" });
    await clock.startTimer({ hours: 0, minutes: 1, seconds: 0 });
    render(<Guarded />);
    fireEvent.click(screen.getByRole("button", { name: "Galeria" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Parar e Trocar" })));
    expect(useClockStore.getState()).toMatchObject({ timerRunning: false, timerPaused: false });
    expect(projection().isProjecting).toBe(false);
    expect(callsOf("close_projection")).toHaveLength(1);
    expect(loggedActions().filter((a) => a.action === "set_projecting")).toEqual([]);
    expect(tab()).toBe("gallery");
  });
});

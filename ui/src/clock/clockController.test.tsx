import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { callsOf, deliverEvent, mockCommand } from "@/test/shell-mock";
import { answerProjectionCommands, monitorInfo, resetWindowManager, windowManager } from "@/test/window-manager";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { useUiStore } from "@/frame/useUiStore";
import { useClockStore } from "./useClockStore";
import { useProjectionStore } from "@/projection/useProjectionStore";
import * as clock from "./clockController";
import {
  noticeMonitors,
  projectionOwner,
  projectionState,
  stopProjection,
  watchProjectionScreen,
} from "@/projection/projectionScreen";
import { ClockView } from "./ClockView";
import { formatTime } from "./clockText";

vi.mock("@/projection/projectionWindowManager", async () =>
  (await import("@/test/window-manager")).fakeWindowManager(),
);
const ensure = windowManager.ensure;

let unwatch = () => {};
const initialClock = useClockStore.getState();
const initialLook = useAppearanceStore.getState();
const initialProjection = useProjectionStore.getState();
const clockState = () => useClockStore.getState();

const sent = () => callsOf("project_slide");
const t = (hours: number, minutes: number, seconds: number) => ({ hours, minutes, seconds });
const contents = () => sent().map((a) => [a.content, a.isFinished]);

beforeEach(() => {
  vi.useFakeTimers();
  clock.stopTicker();
  clock.unwatchClockStyle();
  useClockStore.setState(initialClock, true);
  useAppearanceStore.setState(initialLook, true);
  useProjectionStore.setState(initialProjection, true);
  useUiStore.setState({ selectedMonitor: "DUMMY1", activeTab: "clock" });
  resetWindowManager();
  answerProjectionCommands();
  mockCommand("get_monitors", () => [monitorInfo("DUMMY0"), monitorInfo("DUMMY1")]);
  unwatch = watchProjectionScreen();
});

afterEach(() => {
  clock.stopClockProjection();
  unwatch();
  vi.useRealTimers();
});

describe("clock slide", () => {
  it("projects the time of day, 07:30 at 00:07:30, with the look's fields and no rectangles", async () => {
    vi.setSystemTime(new Date(2026, 0, 1, 0, 7, 30));
    useAppearanceStore.setState({ clockColor: "#ff0000", clockBackground: "", clockSize: 120 });
    await clock.startClockProjection();
    expect(ensure.mock.calls.map(([monitor]) => monitor)).toEqual(["DUMMY1"]);
    expect(sent()[0]).toEqual({
      monitor: "DUMMY1",
      title: "",
      content: "07:30",
      background: null,
      itemType: "clock",
      titleColor: "#ffffff",
      lyricsColor: "#ff0000",
      titleFont: initialLook.clockFont,
      titleSize: 120,
      titleWeight: "bold",
      lyricsFont: initialLook.clockFont,
      lyricsSize: 120,
      lyricsWeight: "bold",
      projectionMode: "default",
      isFinished: false,
      clockBgColor: initialLook.clockBgColor,
      clockBackground: null,
      clockPosition: initialLook.clockPosition,
      generation: expect.any(Number),
    });
    expect(projectionState()).toEqual({ owner: "clock", projectingTab: "clock" });
    await vi.advanceTimersByTimeAsync(2000);
    expect(contents()).toEqual([
      ["07:30", false],
      ["07:31", false],
      ["07:32", false],
    ]);
  });

  it("sends to the monitor the window manager used", async () => {
    ensure.mockImplementation(async () => "DUMMY0");
    await clock.startClockProjection();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent().map((a) => a.monitor)).toEqual(["DUMMY0", "DUMMY0"]);
  });

  it("starts nothing without a selected monitor", async () => {
    useUiStore.setState({ selectedMonitor: null });
    await clock.startClockProjection();
    await clock.startTimer(t(0, 0, 3));
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent()).toEqual([]);
    expect(ensure).not.toHaveBeenCalled();
    expect(projectionOwner()).toBeNull();
  });

  it("follows the operator's choice of another monitor; a stand-in for an unplugged one moves nothing", async () => {
    noticeMonitors([monitorInfo("DUMMY0"), monitorInfo("DUMMY1")]);
    await clock.startClockProjection();
    useUiStore.setState({ selectedMonitor: "DUMMY0" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(callsOf("reset_projection_window")).toHaveLength(1);
    expect(ensure.mock.calls.map(([monitor]) => monitor)).toEqual(["DUMMY1", "DUMMY0"]);
    expect(sent().map((a) => a.monitor)).toEqual(["DUMMY1", "DUMMY0", "DUMMY0"]);

    useUiStore.setState({ awayMonitor: "DUMMY0", selectedMonitor: "DUMMY1" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(callsOf("reset_projection_window")).toHaveLength(1);
    expect(sent().at(-1)?.monitor).toBe("DUMMY0");
    useUiStore.setState({ awayMonitor: null });
  });

  it("keeps ticking after a failed send, reported under clock.project", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    mockCommand("project_slide", () => {
      throw "sem janela";
    });
    await clock.startClockProjection();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent()).toHaveLength(2);
    expect(error).toHaveBeenCalledWith("Erro ao projetar relógio:", "sem janela");
    expect(callsOf("track_event").some((a) => String(a.payload).includes("clock.project"))).toBe(true);
  });
});

describe("count-down", () => {
  it("sends 00:03, 00:02, 00:01, 00:00 finished, then nothing", async () => {
    await clock.startTimer(t(0, 0, 3));
    await vi.advanceTimersByTimeAsync(3000);
    await vi.advanceTimersByTimeAsync(2000);
    expect(contents()).toEqual([
      ["00:03", false],
      ["00:02", false],
      ["00:01", false],
      ["00:00", true],
    ]);
    expect(clockState()).toMatchObject({ timerFinished: true, timerRunning: false });
    expect(projectionOwner()).toBe("clock");
  });

  it("goes from 01:00:00 to 59:59", async () => {
    await clock.startTimer(t(1, 0, 0));
    await vi.advanceTimersByTimeAsync(1000);
    expect(contents().map(([c]) => c)).toEqual(["01:00:00", "59:59"]);
  });

  it("pauses the sends and resumes from the same time", async () => {
    await clock.startTimer(t(0, 1, 0));
    clock.pause();
    await vi.advanceTimersByTimeAsync(3000);
    expect(contents().map(([c]) => c)).toEqual(["01:00"]);
    clock.resume();
    await vi.advanceTimersByTimeAsync(1000);
    expect(contents().map(([c]) => c)).toEqual(["01:00", "00:59"]);
  });

  it("does nothing at zero; reset starts again from the last start", async () => {
    await clock.startTimer(t(0, 0, 0));
    expect(sent()).toEqual([]);
    await clock.startTimer(t(0, 0, 2));
    await vi.advanceTimersByTimeAsync(1000);
    await clock.reset();
    expect(contents().map(([c]) => c)).toEqual(["00:02", "00:01", "00:02"]);
    // The window made sure of at the first start is still known to stand there.
    expect(ensure).toHaveBeenCalledTimes(1);
  });

  it("stop closes the projection and keeps the remaining time", async () => {
    await clock.startTimer(t(0, 0, 10));
    await vi.advanceTimersByTimeAsync(2000);
    clock.stopClockProjection();
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent()).toHaveLength(3);
    expect(callsOf("close_projection")).toHaveLength(1);
    expect(clockState()).toMatchObject({ timerRunning: false, timer: t(0, 0, 8) });
    expect(projectionOwner()).toBeNull();
  });

  it("a stop while the window is being made sure of leaves no ticker", async () => {
    let done: (m: string) => void = () => {};
    ensure.mockImplementation(() => new Promise<string>((r) => (done = r)));
    const started = clock.startTimer(t(0, 0, 5));
    clock.stopClockProjection();
    done("DUMMY1");
    await started;
    await vi.advanceTimersByTimeAsync(3000);
    expect(sent()).toEqual([]);
  });
});

describe("typed and stepped fields", () => {
  it.each([
    ["seconds 75 with 10 min", [0, 10, 0], "seconds", 75, [0, 11, 15]],
    ["minutes 90", [0, 0, 0], "minutes", 90, [1, 30, 0]],
    ["hours -5", [3, 0, 0], "hours", -5, [0, 0, 0]],
    ["seconds -5", [0, 0, 9], "seconds", -5, [0, 0, 0]],
    ["seconds 150 with 59 min, carried whole", [0, 59, 0], "seconds", 150, [1, 1, 30]],
    ["minutes 600", [0, 0, 0], "minutes", 600, [10, 0, 0]],
    ["hours past the cap", [0, 30, 0], "hours", 999_999, [99, 59, 59]],
  ] as const)("setField %s", (_name, [h0, m0, s0], field, value, [h, m, s]) => {
    useClockStore.setState({ timer: t(h0, m0, s0), timerFinished: true });
    clock.setField(field, value);
    expect(clockState()).toMatchObject({ timer: t(h, m, s), timerFinished: false });
  });

  it("ignores typing and steps while running", async () => {
    await clock.startTimer(t(0, 5, 0));
    clock.setField("minutes", 9);
    clock.increment("seconds");
    clock.decrement("minutes");
    expect(clockState().timer).toEqual(t(0, 5, 0));
  });

  it.each([
    ["seconds", [0, 59, 59], [1, 0, 0]],
    ["seconds", [0, 3, 59], [0, 4, 0]],
    ["minutes", [0, 59, 10], [1, 0, 10]],
    ["hours", [2, 1, 1], [3, 1, 1]],
    ["hours", [99, 0, 0], [99, 0, 0]],
    ["seconds", [99, 59, 59], [99, 59, 59]],
  ] as const)("increment %s from %j", (field, [h, m, s], out) => {
    useClockStore.setState({ timer: t(h, m, s) });
    clock.increment(field);
    expect(clockState().timer).toEqual(t(out[0], out[1], out[2]));
  });

  it("decrement stops at 0 and borrows nothing", () => {
    useClockStore.setState({ timer: t(1, 0, 0) });
    clock.decrement("minutes");
    clock.decrement("seconds");
    expect(clockState().timer).toEqual(t(1, 0, 0));
  });
});

describe("mode, style and projection watches", () => {
  it("setMode while running closes the projection and zeroes the fields", async () => {
    await clock.startTimer(t(0, 2, 0));
    clock.setMode("clock");
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent()).toHaveLength(1);
    expect(callsOf("close_projection")).toHaveLength(1);
    expect(clockState()).toMatchObject({
      clockProjectionMode: "clock",
      timer: t(0, 0, 0),
      timerRunning: false,
      timerInitial: { hours: 0, minutes: 2, seconds: 0 },
    });
    expect(projectionOwner()).toBeNull();
  });

  it.each([
    ["clockFont", "Serif", "lyricsFont"],
    ["clockSize", 99, "lyricsSize"],
    ["clockColor", "#010203", "lyricsColor"],
    ["clockBgColor", "#040506", "clockBgColor"],
    ["clockBackground", "/home/u/.cantrela/backgrounds/relogio.png", "clockBackground"],
    ["clockPosition", "top", "clockPosition"],
  ] as const)("a change of %s re-sends the clock at once", async (setting, value, sentAs) => {
    await clock.startClockProjection();
    useAppearanceStore.setState({ [setting]: value });
    expect(sent()).toHaveLength(2);
    expect(sent()[1][sentAs]).toBe(value);
  });

  it("re-sends at once on a change of the clock look, only while projecting", async () => {
    useAppearanceStore.setState({ clockColor: "#111111" });
    expect(sent()).toEqual([]);
    await clock.startTimer(t(0, 0, 30));
    clock.pause();
    useAppearanceStore.setState({ clockColor: "#222222" });
    useAppearanceStore.setState({ songTitleColor: "#333333" });
    expect(sent().map((a) => [a.content, a.lyricsColor])).toEqual([
      ["00:30", "#111111"],
      ["00:30", "#222222"],
    ]);
  });

  it("lets go when another part ends the projection, which closes it once", async () => {
    await clock.startTimer(t(0, 1, 0));
    await stopProjection("presenter");
    await vi.advanceTimersByTimeAsync(3000);
    expect(sent()).toHaveLength(1);
    expect(callsOf("close_projection")).toHaveLength(1);
    expect(clockState()).toMatchObject({ timerRunning: false, timerPaused: false });
    expect(projectionOwner()).toBeNull();
  });
});

describe("the projection ended elsewhere", () => {
  // A window closed from outside, an unplugged monitor, a page given up: no further tick may
  // bring a window back, and the tab offers "Projetar" again.
  it.each([
    ["clock", "destroyed"],
    ["clock", "hidden"],
    ["timer", "destroyed"],
    ["timer", "hidden"],
  ])("a %s projection ends on projection-closed (%s)", async (mode, reason) => {
    if (mode === "clock") await clock.startClockProjection();
    else await clock.startTimer(t(0, 1, 0));
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent()).toHaveLength(2);
    await act(async () => deliverEvent("projection-closed", { reason }));
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent()).toHaveLength(2);
    expect(ensure).toHaveBeenCalledTimes(1);
    // After a window destroyed, the back end is told to forget the projection, a slide of it
    // still on its way included; after a close it has already.
    expect(callsOf("close_projection")).toEqual(reason === "destroyed" ? [{ generation: sent()[0].generation }] : []);
    expect(clockState()).toMatchObject({ timerRunning: false, timerPaused: false });
    expect(projectionOwner()).toBeNull();
  });

  it("a close of its own or one before the start changes nothing of the next projection", async () => {
    await clock.startClockProjection();
    clock.stopClockProjection();
    await act(async () => deliverEvent("projection-closed", { reason: "hidden" }));
    await clock.startTimer(t(0, 0, 30));
    await vi.advanceTimersByTimeAsync(1000);
    expect(contents().slice(1)).toEqual([
      ["00:30", false],
      ["00:29", false],
    ]);
    expect(projectionOwner()).toBe("clock");
  });

  it("shows Projetar again once the projection ended elsewhere", async () => {
    render(<ClockView />);
    await act(async () => clock.startClockProjection());
    expect(screen.getByRole("button", { name: /Parar Projeção/ })).toBeTruthy();
    await act(async () => deliverEvent("projection-closed", { reason: "hidden" }));
    expect(screen.getByRole("button", { name: /Projetar/ })).toBeTruthy();
  });
});

describe("the time of day", () => {
  const tabTime = () => document.querySelector(".live-digits")?.textContent;
  const beats = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

  it("beats once for the tab and the screen, which show the same second", async () => {
    vi.setSystemTime(new Date(2026, 0, 1, 0, 7, 29, 600));
    render(<ClockView />);
    expect(tabTime()).toBe("07:29");
    await beats(1700);
    expect(tabTime()).toBe("07:30");
    // Started between two of the tab's beats, at 00:07:31.3, when the tab still shows 07:30.
    await act(async () => clock.startClockProjection());
    expect(sent().at(-1)?.content).toBe(tabTime());
    for (const ms of [400, 400, 400, 400, 400]) {
      await beats(ms);
      expect(sent().at(-1)?.content).toBe(tabTime());
    }
    expect(contents().map(([text]) => text)).toEqual(["07:31", "07:32", "07:33"]);
  });

  it("beats on for the tab after a stop, sending nothing; not at all once the tab is gone", async () => {
    vi.setSystemTime(new Date(2026, 0, 1, 0, 7, 30));
    const view = render(<ClockView />);
    await act(async () => clock.startClockProjection());
    clock.stopClockProjection();
    await beats(1000);
    expect(tabTime()).toBe("07:31");
    expect(sent()).toHaveLength(1);
    view.unmount();
    await beats(3000);
    expect(useClockStore.getState().timeOfDay).toBe("07:31");
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("ClockView", () => {
  it("counts down from typed seconds and shows the finished line", async () => {
    render(<ClockView />);
    fireEvent.click(screen.getByRole("tab", { name: /Timer/ }));
    const seconds = screen.getByLabelText("Segundos");
    fireEvent.input(seconds, { target: { value: "3" } });
    // Pressing the button leaves the field first, as a click does.
    expect(screen.getByRole("button", { name: /Projetar/ })).toBeEnabled();
    fireEvent.blur(seconds);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Projetar/ }));
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(contents().map(([c]) => c)).toEqual(["00:03", "00:02", "00:01", "00:00"]);
    expect(screen.getByText("Timer finalizado!")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Parar/ })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /^Projetar/ })).toBeNull();
  });

  it("holding Aumentar Segundos for a second adds 5", () => {
    render(<ClockView />);
    fireEvent.click(screen.getByRole("tab", { name: /Timer/ }));
    const up = screen.getByRole("button", { name: "Aumentar Segundos" });
    fireEvent.pointerDown(up);
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    fireEvent.pointerUp(up);
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(clockState().timer.seconds).toBe(5);
  });

  it("lets a field be retyped: empty while typed, carried once it is left", () => {
    useClockStore.setState({ clockProjectionMode: "timer", timer: t(0, 10, 5) });
    render(<ClockView />);
    const seconds = screen.getByLabelText("Segundos") as HTMLInputElement;
    fireEvent.change(seconds, { target: { value: "" } });
    expect(seconds.value).toBe("");
    expect(clockState().timer.seconds).toBe(5);
    fireEvent.change(seconds, { target: { value: "7" } });
    fireEvent.change(seconds, { target: { value: "75" } });
    expect(clockState().timer).toEqual(t(0, 10, 5));
    expect(seconds.value).toBe("75");
    fireEvent.blur(seconds);
    expect(clockState().timer).toEqual(t(0, 11, 15));
    expect(seconds.value).toBe("15");
    fireEvent.change(seconds, { target: { value: "" } });
    fireEvent.blur(seconds);
    expect(seconds.value).toBe("15");
  });

  // Key by key, as the operator types: nothing carries until the field is left or Enter pressed.
  it.each([
    ["600 in Minutos", "Minutos", "600", "blur", "10:00:00"],
    ["3600 in Segundos", "Segundos", "3600", "Enter", "01:00:00"],
    ["90 in Minutos", "Minutos", "90", "blur", "01:30:00"],
    ["nines in Horas", "Horas", "9999999", "Enter", "99:59:59"],
    ["nines in Minutos", "Minutos", "99999999", "blur", "99:59:59"],
    ["nines in Segundos", "Segundos", "999999999", "Enter", "99:59:59"],
  ])("%s, then %s: %s", (_name, label, keys, leave, shown) => {
    useClockStore.setState({ clockProjectionMode: "timer" });
    render(<ClockView />);
    const field = screen.getByLabelText(label) as HTMLInputElement;
    let text = "";
    for (const key of keys) {
      text += key;
      fireEvent.input(field, { target: { value: text } });
      expect(field.value).toBe(text);
      expect(clockState().timer).toEqual(t(0, 0, 0));
    }
    if (leave === "Enter") fireEvent.keyDown(field, { key: "Enter" });
    else fireEvent.blur(field);
    expect(formatTime(clockState().timer)).toBe(shown);
  });

  it("ignores typed text that is not a number", () => {
    useClockStore.setState({ clockProjectionMode: "timer", timer: t(0, 4, 0) });
    render(<ClockView />);
    fireEvent.change(screen.getByLabelText("Minutos"), { target: { value: "abc" } });
    expect(clockState().timer.minutes).toBe(4);
  });
});

import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callsOf, deliverEvent, mockCommand, sentEvents } from "@/test/shell-mock";
import { useUiStore } from "@/frame/useUiStore";
import { monitorMeasures, useMonitors, type MonitorInfo } from "./useMonitors";
import * as manager from "./projectionWindowManager";
import { projectionOwner, startProjection, stopProjection } from "./projectionScreen";

function monitor(name: string, width = 1920, height = 1080, scale = 1): MonitorInfo {
  return {
    name,
    label: `${name} (${width}x${height})`,
    width,
    height,
    scale_factor: scale,
    position_x: 0,
    position_y: 0,
  };
}

const initialUi = useUiStore.getState();
let current: MonitorInfo[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  useUiStore.setState(initialUi, true);
  current = [monitor("DUMMY0", 1280, 720), monitor("DUMMY1")];
  mockCommand("get_monitors", () => current);
  mockCommand("reset_projection_window", () => {
    throw "Comando ainda não disponível: reset_projection_window";
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function mount() {
  const hook = renderHook(() => useMonitors());
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
  return hook;
}

async function tick() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(3000);
  });
}

describe("monitorMeasures", () => {
  it.each([
    ["none", undefined, "16 / 9", 1920, 1080],
    ["full HD", monitor("A"), "1920 / 1080", 1920, 1080],
    ["scale 2", monitor("R", 2880, 1800, 2), "2880 / 1800", 1440, 900],
    ["scale 0", monitor("Z", 1280, 720, 0), "1280 / 720", 1280, 720],
    ["no size", monitor("N", 0, 0), "16 / 9", 1920, 1080],
  ])("%s", (_label, m, ratio, width, height) => {
    expect(monitorMeasures(m)).toEqual({
      monitorAspectRatio: ratio,
      monitorWidth: width,
      monitorHeight: height,
    });
  });
});

describe("useMonitors", () => {
  it.each([
    ["the last projected monitor", null, "DUMMY1", "DUMMY1"],
    ["the first monitor without a last one", null, null, "DUMMY0"],
    ["the first monitor when the last one is gone", null, "HDMI-9", "DUMMY0"],
    ["a valid selection kept", "DUMMY0", "DUMMY1", "DUMMY0"],
    ["an invalid selection replaced", "HDMI-9", "DUMMY1", "DUMMY1"],
  ])("selects %s at mount", async (_label, selected, last, expected) => {
    useUiStore.setState({ selectedMonitor: selected, lastProjectedMonitor: last });
    const { result } = await mount();
    expect(result.current.selectedMonitor).toBe(expected);
    expect(result.current.monitors.map((m) => m.name)).toEqual(["DUMMY0", "DUMMY1"]);
  });

  it("gives 16 / 9 and 1920 wide with no monitor at all", async () => {
    current = [];
    const { result } = await mount();
    expect(result.current.selectedMonitor).toBe("");
    expect(result.current.monitorAspectRatio).toBe("16 / 9");
    expect(result.current.monitorWidth).toBe(1920);
  });

  it("reports a failed first listing and ignores failed polls", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    mockCommand("get_monitors", () => {
      throw "sem monitores";
    });
    const { result } = await mount();
    expect(error).toHaveBeenCalledWith("Failed to get monitors:", "sem monitores");
    await tick();
    expect(sentEvents().filter((e) => e.eventType === "error")).toHaveLength(1);
    expect(sentEvents()[0].payload).toMatchObject({ source: "monitors.get" });
    expect(result.current.monitors).toEqual([]);
  });

  it("falls back to the first monitor on unplug, drops the window, and brings the last one back", async () => {
    const reset = vi.spyOn(manager, "resetProjectionMonitor");
    useUiStore.setState({ lastProjectedMonitor: "DUMMY1" });
    const { result } = await mount();
    expect(result.current.monitorWidth).toBe(1920);

    current = [monitor("DUMMY0", 1280, 720)];
    await tick();
    expect(result.current.selectedMonitor).toBe("DUMMY0");
    expect(result.current.monitorWidth).toBe(1280);
    expect(result.current.monitorAspectRatio).toBe("1280 / 720");
    expect(reset).toHaveBeenCalledTimes(1);
    expect(callsOf("reset_projection_window")).toHaveLength(1);

    await tick();
    expect(callsOf("reset_projection_window")).toHaveLength(1);

    current = [monitor("DUMMY0", 1280, 720), monitor("DUMMY1")];
    await tick();
    expect(result.current.selectedMonitor).toBe("DUMMY1");
    expect(result.current.monitorWidth).toBe(1920);
  });

  it("keeps the operator's choice when the last projected monitor comes back", async () => {
    current = [monitor("DUMMY0", 1280, 720), monitor("DUMMY1"), monitor("HDMI-1", 3840, 2160)];
    useUiStore.setState({ lastProjectedMonitor: "DUMMY1" });
    const { result } = await mount();
    current = [monitor("DUMMY0", 1280, 720), monitor("HDMI-1", 3840, 2160)];
    await tick();
    expect(result.current.selectedMonitor).toBe("DUMMY0");
    act(() => result.current.setSelectedMonitor("HDMI-1"));
    expect(useUiStore.getState().hasManuallyChangedMonitor).toBe(true);
    current = [monitor("DUMMY0", 1280, 720), monitor("DUMMY1"), monitor("HDMI-1", 3840, 2160)];
    await tick();
    expect(result.current.selectedMonitor).toBe("HDMI-1");
    act(() => result.current.setSelectedMonitor("DUMMY1"));
    expect(useUiStore.getState().hasManuallyChangedMonitor).toBe(false);
  });

  it("forgets a manual choice when the last projected monitor is unplugged", async () => {
    useUiStore.setState({ lastProjectedMonitor: "DUMMY1" });
    const { result } = await mount();
    act(() => result.current.setSelectedMonitor("DUMMY0"));
    expect(useUiStore.getState().hasManuallyChangedMonitor).toBe(true);
    current = [monitor("DUMMY0", 1280, 720)];
    await tick();
    expect(useUiStore.getState().hasManuallyChangedMonitor).toBe(false);
    current = [monitor("DUMMY0", 1280, 720), monitor("DUMMY1")];
    await tick();
    expect(result.current.selectedMonitor).toBe("DUMMY1");
  });

  // Nothing remembers the stand-in as the operator's choice: without a last projected monitor
  // too, the chosen one is chosen again when it comes back.
  it("chooses the operator's monitor again when it comes back", async () => {
    const { result } = await mount();
    act(() => result.current.setSelectedMonitor("DUMMY1"));
    current = [monitor("DUMMY0", 1280, 720)];
    await tick();
    expect(useUiStore.getState()).toMatchObject({ selectedMonitor: "DUMMY0", awayMonitor: "DUMMY1" });
    current = [monitor("DUMMY0", 1280, 720), monitor("DUMMY1")];
    await tick();
    expect(useUiStore.getState()).toMatchObject({ selectedMonitor: "DUMMY1", awayMonitor: null });
  });

  it("ends a projection on the unplugged monitor before the selection moves, and moves nothing under one", async () => {
    mockCommand("close_projection", () => null);
    const ownerWhenMoved: Array<string | null> = [];
    useUiStore.subscribe((s, p) => {
      if (s.selectedMonitor !== p.selectedMonitor) ownerWhenMoved.push(projectionOwner());
    });
    const { result } = await mount();
    act(() => result.current.setSelectedMonitor("DUMMY1"));
    ownerWhenMoved.length = 0;
    startProjection("clock", "DUMMY1");
    current = [monitor("DUMMY0", 1280, 720)];
    await tick();
    expect(ownerWhenMoved).toEqual([null]);
    expect(callsOf("close_projection")).toHaveLength(1);

    // Projecting on the stand-in: the operator's monitor comes back only once that ends.
    startProjection("presenter", "DUMMY0");
    current = [monitor("DUMMY0", 1280, 720), monitor("DUMMY1")];
    await tick();
    expect(result.current.selectedMonitor).toBe("DUMMY0");
    await act(() => stopProjection("presenter"));
    await tick();
    expect(result.current.selectedMonitor).toBe("DUMMY1");
  });

  // A projector unplugged and back between two polls: the window's end makes the list be read at
  // once, so the unplug is seen, and the operator's monitor gets its window prepared again.
  it("reads the list at once when the window went by itself, and prepares it again on the way back", async () => {
    const prepare = vi.spyOn(manager, "prewarmProjectionWindow").mockResolvedValue();
    const { result } = await mount();
    act(() => result.current.setSelectedMonitor("DUMMY1"));
    current = [monitor("DUMMY0", 1280, 720)];
    await act(async () => {
      deliverEvent("projection-closed", { reason: "hidden" });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(result.current.selectedMonitor).toBe("DUMMY1");
    await act(async () => {
      deliverEvent("projection-closed", { reason: "destroyed" });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(useUiStore.getState()).toMatchObject({ selectedMonitor: "DUMMY0", awayMonitor: "DUMMY1" });
    expect(prepare).not.toHaveBeenCalled();
    current = [monitor("DUMMY0", 1280, 720), monitor("DUMMY1")];
    await tick();
    expect(result.current.selectedMonitor).toBe("DUMMY1");
    expect(prepare.mock.calls).toEqual([["DUMMY1", { again: true }]]);
  });

  it("prepares nothing again while a projection runs", async () => {
    const prepare = vi.spyOn(manager, "prewarmProjectionWindow").mockResolvedValue();
    mockCommand("close_projection", () => null);
    const { result } = await mount();
    act(() => result.current.setSelectedMonitor("DUMMY1"));
    current = [monitor("DUMMY0", 1280, 720)];
    await tick();
    startProjection("presenter", "DUMMY0");
    current = [monitor("DUMMY0", 1280, 720), monitor("DUMMY1")];
    await tick();
    expect(prepare).not.toHaveBeenCalled();
    await act(() => stopProjection("presenter"));
    await tick();
    expect(prepare.mock.calls).toEqual([["DUMMY1", { again: true }]]);
  });

  it("keeps the list when only a resolution changed", async () => {
    useUiStore.setState({ lastProjectedMonitor: "DUMMY1" });
    const { result } = await mount();
    const before = result.current.monitors;
    current = [monitor("DUMMY0", 1280, 720), monitor("DUMMY1", 2560, 1440)];
    await tick();
    expect(result.current.monitors).toBe(before);
    expect(result.current.monitorWidth).toBe(1920);
  });

  it("without a last projected monitor, a manual choice leaves the flag alone", async () => {
    const { result } = await mount();
    act(() => result.current.setSelectedMonitor("DUMMY1"));
    expect(result.current.selectedMonitor).toBe("DUMMY1");
    expect(useUiStore.getState().hasManuallyChangedMonitor).toBe(false);
  });

  it("stops polling when unmounted", async () => {
    const { unmount } = await mount();
    unmount();
    const before = callsOf("get_monitors").length;
    await tick();
    expect(callsOf("get_monitors")).toHaveLength(before);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callsOf, loggedActions, mockCommand, sentEvents } from "@/test/shell-mock";
import { answerProjectionCommands, monitorInfo, resetWindowManager, windowManager } from "@/test/window-manager";
import { useUiStore } from "@/frame/useUiStore";
import {
  dropPreparedWindow,
  followChosenMonitor,
  noticeMonitors,
  onProjectionLetGo,
  project,
  projectionOwner,
  projectionState,
  setProjectingTab,
  startProjection,
  stopProjection,
  watchProjectionScreen,
  type ScreenOwner,
} from "./projectionScreen";
import { useProjectionStore } from "./useProjectionStore";

vi.mock("./projectionWindowManager", async () => (await import("@/test/window-manager")).fakeWindowManager());

const initial = useProjectionStore.getState();
let unwatch = () => {};
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  useProjectionStore.setState(initial, true);
  useUiStore.setState({ activeTab: "gallery", awayMonitor: null });
  resetWindowManager();
  answerProjectionCommands();
  noticeMonitors([monitorInfo("DUMMY0"), monitorInfo("DUMMY1", 1920)]);
  unwatch = watchProjectionScreen();
  vi.spyOn(console, "log").mockImplementation(() => {});
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(async () => {
  await stopProjection(projectionOwner() ?? "presenter");
  unwatch();
  for (const owner of ["presenter", "gallery", "clock"] as const) onProjectionLetGo(owner, () => {});
});

const errors = () =>
  sentEvents()
    .filter((e) => e.eventType === "error")
    .map((e) => e.payload);

describe("who projects", () => {
  it.each([
    ["presenter", [true, false], "gallery"],
    ["gallery", [true, false], "gallery"],
    ["clock", [], "gallery"],
  ] as const)("%s: on at the start, off at the stop, logged %j", async (owner, logged, tab) => {
    startProjection(owner, "DUMMY1");
    expect(projectionState()).toEqual({ owner, projectingTab: tab });
    await stopProjection(owner);
    expect(projectionState()).toEqual({ owner: null, projectingTab: null });
    const actions = loggedActions().filter((a) => a.action === "set_projecting");
    expect(actions.map((a) => (a.details as { projecting: boolean }).projecting)).toEqual(logged);
  });

  it("a freeze ending on another tab moves the projecting tab; a request under way still goes out", async () => {
    let made: (monitor: string) => void = () => {};
    windowManager.ensure.mockImplementation(() => new Promise<string>((resolve) => (made = resolve)));
    startProjection("presenter", "DUMMY1");
    const sending = project("presenter", { slide: { title: "", content: "Um", background: null, itemType: "song" } });
    setProjectingTab("bible");
    expect(projectionState()).toEqual({ owner: "presenter", projectingTab: "bible" });
    made("DUMMY1");
    await expect(sending).resolves.toBe(true);
    expect(callsOf("project_slide")).toHaveLength(1);
  });

  it("a newer owner takes over from its own tab: the older lets go", async () => {
    const letGo = vi.fn();
    onProjectionLetGo("presenter", letGo);
    useUiStore.setState({ activeTab: "songs" });
    startProjection("presenter", "DUMMY1");
    useUiStore.setState({ activeTab: "clock" });
    startProjection("clock", "DUMMY1");
    expect(letGo).toHaveBeenCalledTimes(1);
    expect(projectionState()).toEqual({ owner: "clock", projectingTab: "clock" });
    expect(loggedActions().map((a) => a.details)).toEqual([{ projecting: true }]);
    // A stop asked by another part ends the clock's projection: the clock lets go, once closed.
    const clockLetGo = vi.fn();
    onProjectionLetGo("clock", clockLetGo);
    await stopProjection("presenter");
    expect(clockLetGo).toHaveBeenCalledTimes(1);
    expect(callsOf("close_projection")).toHaveLength(1);
    expect(projectionOwner()).toBeNull();
  });
});

describe("a window that fails to close", () => {
  const refuse = (cmd: string) =>
    mockCommand(cmd, () => {
      throw "janela presa";
    });

  it.each([
    ["presenter", "[projection] Erro ao fechar projeção:", "projection.close"],
    ["gallery", "Erro ao fechar projeção:", "gallery.closeProjection"],
    ["clock", "Erro ao fechar projeção:", "clock.closeProjection"],
  ] as const)("is logged and reported as the %s's, whoever ends it", async (owner: ScreenOwner, line, source) => {
    refuse("close_projection");
    refuse("reset_projection_window");
    startProjection(owner, "DUMMY1");
    await expect(stopProjection(owner)).resolves.toBeUndefined();
    // Its monitor leaves the list: the close and the window's reset both fail.
    startProjection(owner, "DUMMY1");
    noticeMonitors([monitorInfo("DUMMY0")]);
    await vi.waitFor(() => expect(consoleError).toHaveBeenCalledTimes(3));
    expect(consoleError.mock.calls).toEqual(Array.from({ length: 3 }, () => [line, "janela presa"]));
    expect(errors()).toEqual(Array.from({ length: 3 }, () => ({ source, message: "janela presa" })));
  });
});

describe("a monitor the operator chose", () => {
  const refuseReset = () =>
    mockCommand("reset_projection_window", () => {
      throw "janela presa";
    });
  const migrating = ["[projection] Erro ao migrar janela de projeção:", "janela presa"];

  it.each(["presenter", "gallery", "clock"] as const)(
    "the %s's projection moves there; a window that will not go is only logged",
    async (owner) => {
      refuseReset();
      startProjection(owner, "DUMMY1");
      await followChosenMonitor("DUMMY0");
      expect(callsOf("reset_projection_window")).toHaveLength(1);
      await project(owner, { slide: { title: "", content: "Um", background: null, itemType: "song" } });
      expect(callsOf("project_slide").map((a) => a.monitor)).toEqual(["DUMMY0"]);
      expect(projectionOwner()).toBe(owner);
      expect(consoleError.mock.calls).toEqual([migrating]);
      expect(errors()).toEqual([]);
    },
  );

  it.each([
    ["nothing projects", null, "DUMMY0"],
    ["the monitor it stands on", "DUMMY1", "DUMMY1"],
    ["a monitor not connected", "DUMMY1", "HDMI-9"],
    ["no monitor", "DUMMY1", ""],
  ] as const)("moves nothing when %s", (_name, running, chosen) => {
    if (running) startProjection("presenter", running);
    expect(followChosenMonitor(chosen)).toBeNull();
    expect(callsOf("reset_projection_window")).toEqual([]);
  });

  it("while nothing projects the prepared window goes; a failure is only logged", async () => {
    refuseReset();
    await dropPreparedWindow();
    expect(consoleError.mock.calls).toEqual([migrating]);
    expect(errors()).toEqual([]);
  });
});

describe("a monitor standing in for the operator's", () => {
  it.each([
    ["the selection stands in", "DUMMY1", { standIn: true }],
    ["the operator's own choice", null, {}],
  ] as const)("%s: its requests say so %j", async (_name, away, said) => {
    useUiStore.setState({ awayMonitor: away, selectedMonitor: "DUMMY0" });
    startProjection("presenter", "DUMMY0");
    await project("presenter", { slide: { title: "", content: "Um", background: null, itemType: "song" } });
    await project("presenter", { image: "/p/a.png" });
    const asked = [...callsOf("project_slide"), ...callsOf("project_image")];
    expect(asked).toHaveLength(2);
    for (const args of asked) {
      expect(args).toMatchObject({ monitor: "DUMMY0", ...said });
      if (!("standIn" in said)) expect(args).not.toHaveProperty("standIn");
    }
    await stopProjection("presenter");
  });

  it("the operator choosing another monitor while it runs makes it theirs", async () => {
    useUiStore.setState({ awayMonitor: "DUMMY1", selectedMonitor: "DUMMY0" });
    startProjection("presenter", "DUMMY0");
    useUiStore.setState({ awayMonitor: null, selectedMonitor: "DUMMY1" });
    await followChosenMonitor("DUMMY1");
    await project("presenter", { slide: { title: "", content: "Um", background: null, itemType: "song" } });
    expect(callsOf("project_slide").at(-1)).not.toHaveProperty("standIn");
    await stopProjection("presenter");
  });
});

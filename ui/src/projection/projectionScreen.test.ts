import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callsOf, loggedActions, mockCommand, sentEvents } from "@/test/shell-mock";
import { answerProjectionCommands, monitorInfo, resetWindowManager } from "@/test/window-manager";
import { useUiStore } from "@/frame/useUiStore";
import {
  dropPreparedWindow,
  moveProjection,
  noticeMonitors,
  onProjectionLetGo,
  project,
  projectionOwner,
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
  useUiStore.setState({ activeTab: "gallery" });
  resetWindowManager();
  answerProjectionCommands();
  noticeMonitors([monitorInfo("DUMMY0"), monitorInfo("DUMMY1", 1920)]);
  unwatch = watchProjectionScreen();
  vi.spyOn(console, "log").mockImplementation(() => {});
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  unwatch();
  for (const owner of ["presenter", "gallery", "clock"] as const) onProjectionLetGo(owner, () => {});
});

const errors = () => sentEvents().filter((e) => e.eventType === "error").map((e) => e.payload);

describe("the shared projecting flag", () => {
  it.each([
    ["presenter", [true, false], "gallery"],
    ["gallery", [true, false], "gallery"],
    ["clock", [], null],
  ] as const)("%s: raised at the start, lowered at the stop, logged %j", async (owner, logged, tab) => {
    startProjection(owner, "DUMMY1");
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: true, projectingTab: tab });
    await stopProjection(owner);
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    const actions = loggedActions().filter((a) => a.action === "set_projecting");
    expect(actions.map((a) => (a.details as { projecting: boolean }).projecting)).toEqual(logged);
  });

  it("lowered from elsewhere, the projection ends once: its owner lets go and nothing is closed", () => {
    const letGo = vi.fn();
    onProjectionLetGo("clock", letGo);
    startProjection("clock", "DUMMY1");
    useProjectionStore.setState({ isProjecting: false });
    expect(projectionOwner()).toBeNull();
    expect(letGo).toHaveBeenCalledTimes(1);
    expect(callsOf("close_projection")).toEqual([]);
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
    startProjection(owner, "DUMMY1");
    await moveProjection("DUMMY0");
    // Its monitor leaves the list: the close and the window's reset both fail.
    startProjection(owner, "DUMMY1");
    noticeMonitors([monitorInfo("DUMMY0")]);
    await vi.waitFor(() => expect(consoleError).toHaveBeenCalledTimes(4));
    expect(consoleError.mock.calls).toEqual(Array.from({ length: 4 }, () => [line, "janela presa"]));
    expect(errors()).toEqual(Array.from({ length: 4 }, () => ({ source, message: "janela presa" })));
  });

  it("with nothing projecting, in the presenter's words", async () => {
    refuse("reset_projection_window");
    await dropPreparedWindow();
    expect(consoleError.mock.calls).toEqual([["[projection] Erro ao fechar projeção:", "janela presa"]]);
    expect(errors()).toEqual([{ source: "projection.close", message: "janela presa" }]);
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
    await moveProjection("DUMMY1");
    await project("presenter", { slide: { title: "", content: "Um", background: null, itemType: "song" } });
    expect(callsOf("project_slide").at(-1)).not.toHaveProperty("standIn");
    await stopProjection("presenter");
  });
});

import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { InvokeArgs } from "@/shell/types";

type Shell = typeof import("@/test/shell-mock");
type Manager = typeof import("./projectionWindowManager");
type Screen = typeof import("./projectionScreen");

interface Monitor {
  name: string;
  width: number;
  height: number;
  scale_factor: number;
  position_x: number;
  position_y: number;
}

const dummy0: Monitor = { name: "DUMMY0", width: 1280, height: 720, scale_factor: 1, position_x: 0, position_y: 0 };
const dummy1: Monitor = { name: "DUMMY1", width: 1920, height: 1080, scale_factor: 1, position_x: 1280, position_y: 0 };

interface World {
  monitors: Monitor[];
  windows: Set<string>;
  position: { x: number; y: number } | Error;
  /** Milliseconds after creation at which the page says "projection-ready"; null: never. */
  readyAfter: number | null;
  resetFails: boolean;
  createFails: string | null;
  /** Milliseconds after a close at which its "hidden" notice reaches the page. */
  closeNoticeAfter: number;
}

let shell: Shell;
let manager: Manager;
let screen: Screen;
let world: World;
let logs: string[];

// A fake shell and back end: one window set, the monitor list, and the page's ready signal.
async function load() {
  vi.resetModules();
  shell = await import("@/test/shell-mock");
  manager = await import("./projectionWindowManager");
  screen = await import("./projectionScreen");
  world = {
    monitors: [dummy0, dummy1],
    windows: new Set(["main"]),
    position: new Error("no window"),
    readyAfter: 50,
    resetFails: false,
    createFails: null,
    closeNoticeAfter: 0,
  };
  shell.mockCommand("get_monitors", () => world.monitors);
  shell.mockCommand("plugin:window|get_all_windows", () => [...world.windows]);
  shell.mockCommand("plugin:window|outer_position", () => {
    if (world.position instanceof Error) throw world.position.message;
    return world.position;
  });
  shell.mockCommand("plugin:webview|create_webview_window", (args: InvokeArgs) => {
    if (world.createFails !== null) throw world.createFails;
    const options = args.options as { label: string; x: number; y: number };
    world.windows.add(options.label);
    world.position = { x: options.x, y: options.y };
    if (world.readyAfter !== null) {
      setTimeout(() => shell.deliverEvent("projection-ready", {}), world.readyAfter);
    }
    return null;
  });
  shell.mockCommand("reset_projection_window", () => {
    if (world.resetFails) throw "falhou";
    world.windows.delete("projection");
    return null;
  });
  shell.mockCommand("close_projection", () => {
    setTimeout(() => shell.deliverEvent("projection-closed", { reason: "hidden" }), world.closeNoticeAfter);
    return null;
  });
  for (const cmd of ["plugin:window|set_fullscreen", "plugin:window|set_focus", "project_slide", "project_image"]) {
    shell.mockCommand(cmd, () => null);
  }
}

const commands = () => shell.calls.map((c) => c.cmd);
const created = () =>
  shell.callsOf("plugin:webview|create_webview_window").map((a) => a.options as Record<string, unknown>);
const errorSources = () =>
  shell
    .sentEvents()
    .filter((e) => e.eventType === "error")
    .map((e) => (e.payload as { source: string }).source);

/** Runs `promise` while the fake clock advances, and settles it. */
async function settle<T>(promise: Promise<T>, ms = 10_000): Promise<T> {
  const result = promise.then(
    (value) => ({ value }),
    (error: unknown) => ({ error }),
  );
  await vi.advanceTimersByTimeAsync(ms);
  const outcome = await result;
  if ("error" in outcome) throw outcome.error;
  return outcome.value;
}

beforeEach(async () => {
  vi.useFakeTimers();
  logs = [];
  const record = (...args: unknown[]) => {
    logs.push(args.map((a) => (a instanceof Error ? a.message : String(a))).join(" "));
  };
  vi.spyOn(console, "log").mockImplementation(record);
  vi.spyOn(console, "warn").mockImplementation(record);
  vi.spyOn(console, "error").mockImplementation(record);
  await load();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("createOrReuse with the window already on the asked monitor", () => {
  it.each([
    ["at the origin", 1280, 0, false],
    ["50 px off on both axes", 1330, 50, false],
    ["51 px off horizontally", 1331, 0, true],
    ["51 px off vertically", 1280, 51, true],
    ["left of the origin by 51 px", 1229, 0, true],
  ])("%s", async (_name, x, y, recreated) => {
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    world.position = { x, y };
    shell.calls.length = 0;
    logs.length = 0;

    const run = manager.createOrReuse("DUMMY1", false);
    if (recreated) {
      await vi.advanceTimersByTimeAsync(199);
      expect(commands()).toContain("reset_projection_window");
      expect(created()).toHaveLength(0);
    }
    await expect(settle(run)).resolves.toBe("DUMMY1");

    expect(commands()).not.toContain("plugin:window|destroy");
    if (recreated) {
      expect(logs).toContain(
        `[projection] Cache coerente mas janela foi movida pelo SO — recriando janela=(${x}, ${y}) monitor=(1280, 0)`,
      );
      expect(commands().filter((c) => c === "reset_projection_window")).toHaveLength(1);
      expect(created()).toEqual([expect.objectContaining({ x: 1280, y: 0, width: 1920, height: 1080 })]);
    } else {
      expect(logs).toContain("[projection] Janela já existe no monitor correto: DUMMY1");
      expect(commands()).not.toContain("reset_projection_window");
      expect(created()).toHaveLength(0);
    }
  });

  it("recreates when the position cannot be read, even if the reset fails", async () => {
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    world.position = new Error("sem posição");
    world.resetFails = true;
    shell.calls.length = 0;
    await expect(settle(manager.createOrReuse("DUMMY1", false))).resolves.toBe("DUMMY1");
    expect(logs).toContain("[projection] outerPosition falhou — recriando janela");
    expect(commands()).toContain("reset_projection_window");
    expect(created()).toHaveLength(1);
  });

  it("fails when the reset of a moved window fails", async () => {
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    world.position = { x: 0, y: 0 };
    world.resetFails = true;
    shell.calls.length = 0;
    await expect(settle(manager.createOrReuse("DUMMY1", false))).rejects.toBe("falhou");
    expect(created()).toHaveLength(0);
  });

  it("recreates when the monitor left the list, on the first monitor", async () => {
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    world.monitors = [dummy0];
    shell.calls.length = 0;
    await expect(settle(manager.createOrReuse("DUMMY1", false))).resolves.toBe("DUMMY0");
    expect(logs).toContain("[projection] Monitor alvo não encontrado na lista — recriando janela");
    expect(commands()).toContain("reset_projection_window");
    expect(created()).toEqual([expect.objectContaining({ x: 0, y: 0 })]);
  });
});

describe("ensureProjectionWindow", () => {
  it("creates the window hidden over the monitor, leaving its showing to the back end", async () => {
    await expect(settle(manager.ensureProjectionWindow("DUMMY1"))).resolves.toBe("DUMMY1");
    expect(created()).toEqual([
      {
        label: "projection",
        url: "index.html#/projection",
        title: "Cantrela.app — Projeção",
        decorations: false,
        alwaysOnTop: true,
        x: 1280,
        y: 0,
        width: 1920,
        height: 1080,
        visible: false,
      },
    ]);
    // Shown, full screen and focused by the back end once its page has drawn the slide: nothing
    // here maps it before.
    expect(shell.callsOf("plugin:window|set_fullscreen")).toEqual([]);
    expect(shell.callsOf("plugin:window|set_focus")).toEqual([]);
    expect(shell.callsOf("plugin:window|show")).toEqual([]);
    expect(logs.some((l) => l.startsWith("[projection] Criando janela (prewarm=false) no monitor 'DUMMY1'"))).toBe(
      true,
    );
    expect(logs).toContain("[projection] Janela criada com sucesso (prewarm=false)");
    expect(logs).toContain("[projection] projection-ready capturado no JS");
  });

  it("creates on the first monitor when the asked one is missing, and says so", async () => {
    await expect(settle(manager.ensureProjectionWindow("HDMI-9"))).resolves.toBe("DUMMY0");
    expect(created()).toEqual([expect.objectContaining({ x: 0, y: 0, width: 1280, height: 720 })]);
    // The window now counts as standing on the first monitor.
    shell.calls.length = 0;
    await expect(settle(manager.ensureProjectionWindow("DUMMY0"))).resolves.toBe("DUMMY0");
    expect(created()).toHaveLength(0);
  });

  it("fails on an empty monitor list", async () => {
    world.monitors = [];
    await expect(settle(manager.ensureProjectionWindow("DUMMY1"))).rejects.toThrow(
      "[projection] Nenhum monitor disponível",
    );
    expect(created()).toHaveLength(0);
  });

  it("divides the physical geometry by the scale factor", async () => {
    world.monitors = [
      dummy0,
      { name: "HIDPI", width: 2880, height: 1800, scale_factor: 2, position_x: 2880, position_y: 0 },
    ];
    await settle(manager.ensureProjectionWindow("HIDPI"));
    expect(created()).toEqual([expect.objectContaining({ x: 1440, y: 0, width: 1440, height: 900 })]);
  });

  it("takes a scale factor of 0 as 1", async () => {
    world.monitors = [{ ...dummy1, scale_factor: 0 }];
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    expect(created()).toEqual([expect.objectContaining({ x: 1280, width: 1920 })]);
  });

  it("returns at once for the monitor the window stands on, without the position check", async () => {
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    world.position = { x: 0, y: 0 };
    shell.calls.length = 0;
    // The window it made is known to stand: no round trip through the shell at all.
    expect(manager.knowsProjectionWindow("DUMMY1")).toBe(true);
    expect(manager.knowsProjectionWindow("DUMMY0")).toBe(false);
    await expect(settle(manager.ensureProjectionWindow("DUMMY1"), 0)).resolves.toBe("DUMMY1");
    expect(commands()).toEqual([]);
  });

  it.each([
    ["a hidden close", () => shell.deliverEvent("projection-closed", { reason: "hidden" }), true],
    ["a close from outside", () => shell.deliverEvent("projection-closed", { reason: "destroyed" }), false],
    ["a reset through the manager", () => void manager.resetProjectionWindow(), false],
    ["a change of the monitors", () => manager.forgetProjectionWindow(), true],
  ])("after %s it asks the shell again", async (_name, forget, stillThere) => {
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    forget();
    await vi.advanceTimersByTimeAsync(0);
    expect(manager.knowsProjectionWindow("DUMMY1")).toBe(false);
    if (!stillThere) world.windows.delete("projection");
    shell.calls.length = 0;
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    expect(commands()[0]).toBe("plugin:window|get_all_windows");
    expect(created()).toHaveLength(stillThere ? 0 : 1);
    expect(manager.knowsProjectionWindow("DUMMY1")).toBe(true);
  });

  it("a close heard while the window is being made leaves it unknown", async () => {
    world.readyAfter = null;
    const run = manager.ensureProjectionWindow("DUMMY1");
    await vi.advanceTimersByTimeAsync(100);
    expect(created()).toHaveLength(1);
    expect(manager.knowsProjectionWindow("DUMMY1")).toBe(false);
    shell.deliverEvent("projection-closed", { reason: "destroyed" });
    await settle(run);
    expect(manager.knowsProjectionWindow("DUMMY1")).toBe(false);
  });

  it("the prepared hidden window is asked for before the first projection", async () => {
    await settle(manager.prewarmProjectionWindow("DUMMY1"));
    expect(manager.knowsProjectionWindow("DUMMY1")).toBe(false);
    shell.calls.length = 0;
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    expect(commands()).toEqual(["plugin:window|get_all_windows"]);
    expect(manager.knowsProjectionWindow("DUMMY1")).toBe(true);
  });

  it("resets and recreates the window for another monitor", async () => {
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    shell.calls.length = 0;
    const run = manager.ensureProjectionWindow("DUMMY0");
    await vi.advanceTimersByTimeAsync(199);
    expect(created()).toHaveLength(0);
    await expect(settle(run)).resolves.toBe("DUMMY0");
    expect(logs).toContain("[projection] Monitor mudou, destruindo janela antiga");
    expect(commands()).toContain("reset_projection_window");
    expect(commands()).not.toContain("plugin:window|destroy");
    expect(created()).toEqual([expect.objectContaining({ x: 0 })]);
  });

  it("after resetProjectionMonitor the same monitor gets a new window", async () => {
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    manager.resetProjectionMonitor();
    shell.calls.length = 0;
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    expect(commands()).toContain("reset_projection_window");
    expect(created()).toHaveLength(1);
  });

  it("goes on after 5 s without a ready signal, with a warning", async () => {
    world.readyAfter = null;
    const run = manager.ensureProjectionWindow("DUMMY1");
    let done = false;
    void run.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(4_999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(run).resolves.toBe("DUMMY1");
    expect(logs).toContain("[projection] timeout aguardando ready, prosseguindo: projection ready timeout");
  });

  it("fails with the shell's text when the window cannot be created", async () => {
    world.createFails = "sem memória";
    await expect(settle(manager.ensureProjectionWindow("DUMMY1"))).rejects.toThrow(
      "Falha ao criar janela de projeção: sem memória",
    );
    expect(logs).toContain("[projection] Erro ao criar janela: sem memória");
    expect(errorSources()).toEqual(["projection.createWindow"]);
    // Nothing was recorded: the next request tries again.
    world.createFails = null;
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    expect(created()).toHaveLength(2);
  });

  it("runs one request at a time", async () => {
    const first = manager.ensureProjectionWindow("DUMMY1");
    const second = manager.ensureProjectionWindow("DUMMY1");
    await expect(settle(Promise.all([first, second]))).resolves.toEqual(["DUMMY1", "DUMMY1"]);
    expect(created()).toHaveLength(1);
  });

  it("a failed request releases the lock", async () => {
    world.monitors = [];
    await expect(settle(manager.ensureProjectionWindow("DUMMY1"))).rejects.toThrow();
    world.monitors = [dummy1];
    await expect(settle(manager.ensureProjectionWindow("DUMMY1"))).resolves.toBe("DUMMY1");
  });
});

describe("ready signal", () => {
  it.each([
    ["destroyed re-arms the wait", "destroyed", true],
    ["hidden keeps it", "hidden", false],
  ])("%s", async (_name, reason, waits) => {
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    shell.deliverEvent("projection-closed", { reason });
    expect(logs).toContain(
      reason === "destroyed"
        ? "[projection] projection-closed (destroyed): resetando ready promise"
        : "[projection] projection-closed (hidden): mantendo ready state",
    );
    const wait = manager.waitForProjectionReady(100).then(
      () => "ready",
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(100);
    await expect(wait).resolves.toBe(waits ? "projection ready timeout" : "ready");
  });
});

describe("prewarmProjectionWindow", () => {
  it("creates the window hidden on the monitor and sends the empty slide", async () => {
    await settle(manager.prewarmProjectionWindow("DUMMY1"));
    expect(created()).toEqual([expect.objectContaining({ x: 1280, visible: false })]);
    expect(commands()).not.toContain("plugin:window|set_fullscreen");
    expect(commands()).not.toContain("plugin:window|set_focus");
    expect(shell.callsOf("project_slide")).toEqual([
      {
        monitor: "DUMMY1",
        title: "",
        content: "",
        background: "/backgrounds/bg-song.png",
        itemType: "empty",
      },
    ]);
    expect(logs).toContain("[projection] prewarm: criando janela oculta no monitor: DUMMY1");
    expect(logs).toContain("[projection] prewarm: concluído no monitor: DUMMY1");
    // The window counts as standing on DUMMY1.
    shell.calls.length = 0;
    await settle(manager.ensureProjectionWindow("DUMMY1"));
    expect(created()).toHaveLength(0);
  });

  it("takes the first monitor when none is given", async () => {
    await settle(manager.prewarmProjectionWindow());
    expect(shell.callsOf("project_slide")).toEqual([expect.objectContaining({ monitor: "DUMMY0" })]);
  });

  // Prepared there, the first monitor would be remembered as the projected one.
  it("prepares nothing when the monitor given is not connected", async () => {
    await settle(manager.prewarmProjectionWindow("HDMI-9"));
    expect(created()).toHaveLength(0);
    expect(shell.callsOf("project_slide")).toEqual([]);
    expect(logs).toContain("[projection] prewarm: monitor 'HDMI-9' não está conectado, nada preparado");
  });

  // The operator chose another monitor (the presenter resets the window) while the prepared
  // window still waited for its page.
  it("sends nothing when its window was reset while it waited for the page", async () => {
    world.readyAfter = null;
    const run = manager.prewarmProjectionWindow("DUMMY0");
    await vi.advanceTimersByTimeAsync(100);
    expect(created()).toHaveLength(1);
    await manager.resetProjectionWindow();
    await settle(run);
    expect(shell.callsOf("project_slide")).toEqual([]);
    expect(logs).toContain("[projection] prewarm: janela substituída antes de ficar pronta; nada enviado");
  });

  it("waits up to 8 s for the page before sending the empty slide", async () => {
    world.readyAfter = null;
    const run = manager.prewarmProjectionWindow("DUMMY1");
    await vi.advanceTimersByTimeAsync(7_999);
    expect(shell.callsOf("project_slide")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await run;
    expect(shell.callsOf("project_slide")).toHaveLength(1);
    expect(logs).toContain("[projection] timeout aguardando ready, prosseguindo: projection ready timeout");
  });

  it("does nothing without monitors", async () => {
    world.monitors = [];
    await expect(settle(manager.prewarmProjectionWindow("DUMMY1"))).resolves.toBeUndefined();
    expect(logs).toContain("[projection] prewarm: nenhum monitor disponível");
    expect(created()).toHaveLength(0);
    expect(errorSources()).toEqual([]);
  });

  it("a second prewarm waits for the first and then leaves the window alone", async () => {
    const first = manager.prewarmProjectionWindow("DUMMY1");
    const second = manager.prewarmProjectionWindow("DUMMY0");
    await settle(Promise.all([first, second]));
    expect(created()).toHaveLength(1);
    expect(shell.callsOf("project_slide")).toHaveLength(1);
    expect(logs).toContain("[projection] prewarm: janela já existe após lock, ignorando");
  });

  // A busy machine: the first projection's window was closed from outside before the prewarm,
  // queued behind it, got its turn.
  it("prepares nothing once a projection was asked for, even when that window has since gone", async () => {
    world.readyAfter = null;
    const shown = manager.ensureProjectionWindow("DUMMY1");
    const prewarm = manager.prewarmProjectionWindow("DUMMY1");
    await vi.advanceTimersByTimeAsync(100);
    world.windows.delete("projection");
    shell.deliverEvent("projection-closed", { reason: "destroyed" });
    await settle(Promise.all([shown, prewarm]));
    expect(created()).toEqual([expect.objectContaining({ x: 1280 })]);
    expect(shell.callsOf("project_slide")).toEqual([]);
    expect(logs).toContain("[projection] prewarm: uma projeção já foi pedida, nada preparado");
  });

  it("prepares the window again when the operator's monitor comes back, in place of one elsewhere", async () => {
    world.monitors = [dummy0, dummy1];
    // A projection on the monitor standing in left its window there.
    await settle(manager.ensureProjectionWindow("DUMMY0"));
    expect(created()).toEqual([expect.objectContaining({ x: 0 })]);
    await settle(manager.prewarmProjectionWindow("DUMMY1"));
    expect(created()).toHaveLength(1);
    await settle(manager.prewarmProjectionWindow("DUMMY1", { again: true }));
    expect(created()).toEqual([
      expect.objectContaining({ x: 0 }),
      expect.objectContaining({ x: 1280, visible: false }),
    ]);
    expect(shell.callsOf("reset_projection_window")).toHaveLength(1);
    expect(shell.callsOf("project_slide")).toEqual([expect.objectContaining({ monitor: "DUMMY1", itemType: "empty" })]);
    // Already there: nothing more.
    await settle(manager.prewarmProjectionWindow("DUMMY1", { again: true }));
    expect(created()).toHaveLength(2);
  });

  it.each([
    ["the monitor list", "get_monitors"],
    ["the window creation", "plugin:webview|create_webview_window"],
    ["the empty slide", "project_slide"],
  ])("never fails: a failure of %s is reported", async (_name, cmd) => {
    shell.mockCommand(cmd, () => {
      throw "quebrou";
    });
    await expect(settle(manager.prewarmProjectionWindow("DUMMY1"))).resolves.toBeUndefined();
    expect(errorSources()).toContain("projection.prewarm");
    expect(logs.some((l) => l.startsWith("[projection] prewarm: falha (não-crítico):"))).toBe(true);
    // The lock was released.
    world.monitors = [dummy1];
    shell.mockCommand(cmd, cmd === "get_monitors" ? () => world.monitors : () => null);
  });
});

describe("the projection screen", () => {
  const slide = (content: string) => ({ slide: { title: "", content, background: null, itemType: "song" as const } });
  const monitors = () => world.monitors.map((m) => ({ ...m, label: m.name }));
  let unwatch = () => {};
  beforeEach(() => {
    unwatch = screen.watchProjectionScreen();
    screen.noticeMonitors(monitors());
  });
  afterEach(() => unwatch());

  it("ends a projection whose monitor went before its window was made; nothing goes to another monitor", async () => {
    screen.startProjection("clock", "DUMMY1");
    world.monitors = [dummy0];
    await expect(settle(screen.project("clock", slide("12:00")))).resolves.toBe(false);
    expect(created()).toHaveLength(0);
    expect(shell.callsOf("project_slide")).toEqual([]);
    expect(screen.projectionOwner()).toBeNull();
    expect(shell.callsOf("close_projection")).toHaveLength(1);
    expect(logs).toContain("[projection] Monitor da projeção saiu da lista, projeção encerrada: DUMMY1");
  });

  it("a start with no known monitor takes the first and is bound there", async () => {
    screen.startProjection("gallery", "");
    await expect(settle(screen.project("gallery", { image: "/p/a.png" }))).resolves.toBe(true);
    expect(shell.callsOf("project_image")).toEqual([
      { path: "/p/a.png", monitor: "DUMMY0", generation: expect.any(Number) },
    ]);
    world.monitors = [dummy1];
    screen.noticeMonitors(monitors());
    expect(screen.projectionOwner()).toBeNull();
  });

  it("a request overtaken while the window was made sends nothing; the newest goes out", async () => {
    screen.startProjection("presenter", "DUMMY1");
    const first = screen.project("presenter", slide("UM"));
    const second = screen.project("presenter", slide("DOIS"));
    await expect(settle(Promise.all([first, second]))).resolves.toEqual([false, true]);
    expect(shell.callsOf("project_slide").map((a) => a.content)).toEqual(["DOIS"]);
  });

  it("a window closed from outside ends the projection; a late notice of its own close ends nothing", async () => {
    shell.mockCommand("log_action", () => null);
    screen.startProjection("presenter", "DUMMY1");
    await settle(screen.project("presenter", slide("UM")));
    act(() => shell.deliverEvent("projection-closed", { reason: "destroyed" }));
    expect(screen.projectionOwner()).toBeNull();

    world.closeNoticeAfter = 500;
    screen.startProjection("presenter", "DUMMY1");
    await settle(screen.stopProjection("presenter"), 0);
    screen.startProjection("gallery", "DUMMY1");
    await vi.advanceTimersByTimeAsync(1000);
    expect(screen.projectionOwner()).toBe("gallery");
    await expect(settle(screen.project("gallery", { image: "/p/a.png" }))).resolves.toBe(true);
  });
});

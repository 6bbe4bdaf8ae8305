import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callsOf, loggedActions, mockCommand, sentEvents } from "@/test/shell-mock";
import { flushTelemetry, logAction, saveSetting, trackError, trackEvent } from "./bridge";
import { useUiStore } from "./useUiStore";

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("trackError", () => {
  class CodedError extends Error {}

  it.each<[string, unknown, Record<string, unknown>]>([
    ["a text", "x", { source: "store.init", message: "x" }],
    ["an error object", new Error("falhou"), { source: "store.init", message: "falhou" }],
    ["a subclass of Error", new CodedError("sub"), { source: "store.init", message: "sub" }],
    ["a plain object", { code: 1 }, { source: "store.init", message: '{"code":1}' }],
    ["null", null, { source: "store.init", message: "null" }],
    ["a number", 42, { source: "store.init", message: "42" }],
    ["undefined", undefined, { source: "store.init" }],
  ])("sends %s as the message of an error event", async (_case, value, payload) => {
    trackError("store.init", value);
    await settle();
    const [event] = callsOf("track_event");
    expect(event.eventType).toBe("error");
    // Key order is kept in the stored JSON.
    expect(event.payload).toBe(JSON.stringify(payload));
  });

  it("still reports a value that cannot be written as JSON", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    trackError("store.init", cyclic);
    await settle();
    expect(sentEvents()).toEqual([
      { eventType: "error", payload: { source: "store.init", message: "[object Object]" } },
    ]);
  });
});

describe("trackEvent and logAction", () => {
  it("sends null for a missing payload and JSON text otherwise", async () => {
    trackEvent("sync_triggered");
    trackEvent("tab_changed", { tab: "bible" });
    logAction("sync_songs");
    logAction("navigate_tab", { tab: "clock" });
    await settle();
    expect(callsOf("track_event")).toEqual([
      { eventType: "sync_triggered", payload: null },
      { eventType: "tab_changed", payload: '{"tab":"bible"}' },
    ]);
    expect(callsOf("log_action")).toEqual([
      { action: "sync_songs", details: null },
      { action: "navigate_tab", details: '{"tab":"clock"}' },
    ]);
  });

  it("swallows failures of the telemetry queue and the action log without a trace", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    mockCommand("track_event", () => {
      throw "Erro ao inserir evento de telemetria: disk I/O error";
    });
    mockCommand("log_action", () => {
      throw "Erro ao acessar action log: poisoned";
    });
    mockCommand("flush_telemetry", () => {
      throw "Command flush_telemetry not found";
    });
    expect(trackEvent("app_opened", { app_version: "0.3.2" })).toBeUndefined();
    expect(logAction("songs_load_more")).toBeUndefined();
    expect(flushTelemetry()).toBeUndefined();
    await settle();
    expect(error).not.toHaveBeenCalled();
  });
});

describe("saveSetting", () => {
  let error: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    error = vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => error.mockRestore());

  it("logs change_setting with the key only, right after starting the save", () => {
    saveSetting("theme", "light");
    expect(callsOf("save_setting")).toEqual([{ key: "theme", value: "light" }]);
    expect(loggedActions()).toEqual([{ action: "change_setting", details: { key: "theme" } }]);
  });

  it("reports a failed save and still logs the change", async () => {
    mockCommand("save_setting", () => {
      throw "Erro ao salvar setting: database is locked";
    });
    saveSetting("theme", "dark");
    await settle();
    expect(loggedActions()).toEqual([{ action: "change_setting", details: { key: "theme" } }]);
    expect(error).toHaveBeenCalledWith("Erro ao salvar setting theme:", "Erro ao salvar setting: database is locked");
    expect(sentEvents()).toEqual([
      {
        eventType: "error",
        payload: { source: "store.saveSetting", message: "Erro ao salvar setting: database is locked" },
      },
    ]);
  });
});

describe("useUiStore", () => {
  beforeEach(() => useUiStore.setState({ activeTab: "songs", lastProjectedMonitor: null }));

  it("tracks and logs a press on the tab that is already active", async () => {
    useUiStore.getState().setActiveTab("songs");
    await settle();
    expect(sentEvents()).toEqual([{ eventType: "tab_changed", payload: { tab: "songs" } }]);
    expect(loggedActions()).toEqual([{ action: "navigate_tab", details: { tab: "songs" } }]);
  });

  it.each([
    [{ last_projected_monitor: "HDMI-1" }, "HDMI-1"],
    [{ last_projected_monitor: "" }, null],
    [{}, null],
  ])("loads %o as last projected monitor %s", (settings, expected) => {
    useUiStore.getState().loadFromSettings(settings);
    expect(useUiStore.getState().lastProjectedMonitor).toBe(expected);
  });
});

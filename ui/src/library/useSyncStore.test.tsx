import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "@/test/shell-mock";
import { useUiStore } from "@/frame/useUiStore";
import { useSyncStore } from "./useSyncStore";
import { useSongsStore } from "./useSongsStore";
import { useAutoSync, type AutoSync } from "./useAutoSync";

const counts = { updated: 1, added: 2, removed: 3 };
const collections = [{ name: "CIA", song_count: 4 }];
const sync = () => useSyncStore.getState();

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  useSyncStore.setState(useSyncStore.getInitialState(), true);
  useSongsStore.setState(useSongsStore.getInitialState(), true);
  useUiStore.setState({ isInitialized: false });
  shell.mockCommand("init_database", () => ({ collections, settings: {}, lastSyncAt: null, autoSyncEnabled: true }));
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  setOnline(true);
});
afterEach(() => consoleError.mockRestore());

function setOnline(online: boolean) {
  Object.defineProperty(navigator, "onLine", { configurable: true, get: () => online });
}

function goOnline(online: boolean) {
  setOnline(online);
  act(() => {
    window.dispatchEvent(new Event(online ? "online" : "offline"));
  });
}

const syncCalls = () => shell.callsOf("sync_songs_cmd").length;

describe("triggerSync", () => {
  it("syncs, stamps the time in UTC with Z, refreshes the list untracked and the collections", async () => {
    shell.mockCommand("sync_songs_cmd", () => counts);
    useSongsStore.setState({ searchQuery: "amor", selectedCategory: "CIA" });
    expect(await sync().triggerSync()).toEqual(counts);
    const at = sync().lastSyncAt!;
    expect(at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(sync().isSyncing).toBe(false);
    expect(shell.callsOf("save_setting")).toEqual([{ key: "last_sync_at", value: at }]);
    expect(shell.callsOf("search_songs")).toEqual([{ query: "amor", category: "CIA", limit: 100, offset: 0 }]);
    expect(useSongsStore.getState().collections).toEqual(collections);
    expect(shell.sentEvents().filter((e) => e.eventType === "search_performed")).toEqual([]);
    expect(shell.loggedActions()[0]).toEqual({ action: "sync_songs", details: null });
  });

  it("joins the sync that runs instead of starting another", async () => {
    let finish!: (v: unknown) => void;
    shell.mockCommand("sync_songs_cmd", () => new Promise((r) => (finish = r)));
    const first = sync().triggerSync();
    const second = sync().triggerSync();
    expect(second).toBe(first);
    expect(sync().isSyncing).toBe(true);
    await vi.waitFor(() => expect(syncCalls()).toBe(1));
    finish(counts);
    expect(await second).toEqual(counts);
    shell.mockCommand("sync_songs_cmd", () => counts);
    await sync().triggerSync();
    expect(syncCalls()).toBe(2);
  });

  it.each([
    ["the sync", "sync_songs_cmd", "API retornou status 500", false],
    ["the refresh after it", "init_database", "init falhou", true],
  ])("resolves a failure of %s with zero counts and its text", async (_case, cmd, text, stamped) => {
    shell.mockCommand("sync_songs_cmd", () => counts);
    useSyncStore.setState({ lastSyncAt: "2026-01-01T00:00:00.000Z" });
    shell.mockCommand(cmd, () => {
      throw text;
    });
    expect(await sync().triggerSync()).toEqual({ updated: 0, added: 0, removed: 0, error: text });
    expect(sync().isSyncing).toBe(false);
    expect(sync().lastSyncAt === "2026-01-01T00:00:00.000Z").toBe(!stamped);
    expect(shell.sentEvents().map((e) => e.payload)).toContainEqual({ source: "store.syncSongs", message: text });
    expect(consoleError).toHaveBeenCalledWith("Erro ao sincronizar louvores:", text);
  });
});

function mountAutoSync() {
  const seen: { current: AutoSync | null } = { current: null };
  function Probe() {
    seen.current = useAutoSync();
    return null;
  }
  const view = render(<Probe />);
  return { seen, view };
}

describe("useAutoSync", () => {
  beforeEach(() => shell.mockCommand("sync_songs_cmd", () => counts));

  it("waits for the start-up settings, then syncs once when allowed and online", async () => {
    mountAutoSync();
    expect(syncCalls()).toBe(0);
    act(() => useUiStore.setState({ isInitialized: true }));
    await vi.waitFor(() => expect(syncCalls()).toBe(1));
  });

  it.each([
    ["offline at start, then online", false, true, 1],
    ["automatic syncs off", true, false, 0],
  ])("%s: %i sync(s) over a reconnection", async (_case, onlineAtStart, enabled, expected) => {
    setOnline(onlineAtStart);
    useSyncStore.setState({ isOnline: onlineAtStart, autoSyncEnabled: enabled });
    useUiStore.setState({ isInitialized: true });
    mountAutoSync();
    if (onlineAtStart) goOnline(false);
    goOnline(true);
    await new Promise((r) => setTimeout(r, 20));
    expect(syncCalls()).toBe(expected);
  });

  it("starts nothing when automatic syncs are switched on", async () => {
    useSyncStore.setState({ autoSyncEnabled: false });
    useUiStore.setState({ isInitialized: true });
    mountAutoSync();
    act(() => sync().setAutoSyncEnabled(true));
    await new Promise((r) => setTimeout(r, 20));
    expect(syncCalls()).toBe(0);
    expect(shell.callsOf("save_setting")).toEqual([{ key: "auto_sync_enabled", value: "true" }]);
  });

  it("gives two mounts one sync on reconnection, and a manual sync its event", async () => {
    useUiStore.setState({ isInitialized: true });
    const { seen } = mountAutoSync();
    mountAutoSync();
    await vi.waitFor(() => expect(syncCalls()).toBe(1));
    await vi.waitFor(() => expect(sync().isSyncing).toBe(false));
    goOffline();
    goOnline(true);
    await vi.waitFor(() => expect(syncCalls()).toBe(2));
    await new Promise((r) => setTimeout(r, 20));
    expect(syncCalls()).toBe(2);

    await act(async () => {
      expect(await seen.current!.syncNow()).toEqual(counts);
    });
    expect(shell.sentEvents().filter((e) => e.eventType === "sync_triggered")).toHaveLength(1);
    expect(seen.current!.lastSyncAt).toBe(sync().lastSyncAt);
  });
});

function goOffline() {
  goOnline(false);
}

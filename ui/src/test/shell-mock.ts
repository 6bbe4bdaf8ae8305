// Fake native shell for tests: stands in for "@/shell" (see the test alias in vite.config.ts).
import { vi } from "vitest";
import { typedBridge } from "@/shell/commands";
import { createPlugins } from "@/shell/plugins";
import { errorText } from "@/shell/transport";
import type { EventCallback, Invoke, InvokeArgs, ShellConfig, UnlistenFn } from "@/shell/types";

export type * from "@/shell/types";

type Handler = (args: InvokeArgs) => unknown;

export interface Call {
  cmd: string;
  args: InvokeArgs;
}

const handlers = new Map<string, Handler>();
const listeners = new Map<number, { name: string; cb: EventCallback }>();
let nextEventId = 1;

/** Every command the page sent, in order. */
export const calls: Call[] = [];

function deliver(name: string, payload: unknown): void {
  for (const { name: n, cb } of [...listeners.values()]) {
    if (n === name) cb({ event: name, payload });
  }
}

const defaults: Record<string, Handler> = {
  init_database: () => ({
    collections: [],
    settings: {},
    lastSyncAt: null,
    autoSyncEnabled: true,
  }),
  search_songs: () => ({ songs: [], total_count: 0 }),
  save_setting: () => null,
  track_event: () => null,
  log_action: () => null,
  flush_telemetry: () => null,
  report_boot_error: () => null,
  get_build_timestamp: () => 1_700_000_000,
  check_crash_report: () => null,
  dismiss_crash_report: () => null,
  check_connectivity: () => true,
  get_monitors: () => [],
  // The shell holds no release until a check offers one.
  "plugin:updater|download_and_install": () => {
    throw "Erro ao substituir executável: nenhuma atualização pendente";
  },
  "plugin:event|listen": () => nextEventId++,
  "plugin:event|unlisten": () => null,
  "plugin:event|emit": (args) => {
    deliver(String(args.event), args.payload);
    return null;
  },
};

const fakeInvoke = vi.fn(async (cmd: string, args: InvokeArgs = {}): Promise<unknown> => {
  calls.push({ cmd, args });
  const handler = handlers.get(cmd) ?? defaults[cmd];
  if (!handler) throw `Command ${cmd} not found`;
  try {
    return await handler(args);
  } catch (e) {
    throw errorText(e);
  }
});

export const invoke = fakeInvoke as unknown as Invoke & typeof fakeInvoke;

/** Answers `cmd` with `handler` (a thrown value becomes the rejection text). */
export function mockCommand(cmd: string, handler: Handler): void {
  handlers.set(cmd, handler);
}

/** Arguments of every call of `cmd`, in order. */
export function callsOf(cmd: string): InvokeArgs[] {
  return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
}

/** Telemetry events sent, with their payload parsed back from JSON text. */
export function sentEvents(): Array<{ eventType: string; payload: unknown }> {
  return callsOf("track_event").map((a) => ({
    eventType: String(a.eventType),
    payload: a.payload == null ? null : JSON.parse(String(a.payload)),
  }));
}

/** Actions logged, with their details parsed back from JSON text. */
export function loggedActions(): Array<{ action: string; details: unknown }> {
  return callsOf("log_action").map((a) => ({
    action: String(a.action),
    details: a.details == null ? null : JSON.parse(String(a.details)),
  }));
}

/** Delivers an event from the native side to this page's listeners. */
export function deliverEvent(name: string, payload: unknown): void {
  deliver(name, payload);
}

export function resetShell(): void {
  handlers.clear();
  listeners.clear();
  calls.length = 0;
  config = { ...defaultConfig };
  invoke.mockClear();
}

async function rawListen<T = unknown>(name: string, cb: EventCallback<T>): Promise<UnlistenFn> {
  const id = await invoke<number>("plugin:event|listen", { event: name });
  listeners.set(id, { name, cb: cb as EventCallback });
  return () => {
    listeners.delete(id);
    invoke("plugin:event|unlisten", { event: name, eventId: id }).catch(() => {});
  };
}

async function rawEmit(name: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event: name, payload: payload ?? null });
}

export function convertFileSrc(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}

const defaultConfig: ShellConfig = {
  label: "main",
  siteUrl: "http://127.0.0.1:9",
  automation: false,
  releaseUrl: "http://127.0.0.1:9/",
};
let config: ShellConfig = { ...defaultConfig };

export function shellConfig(): ShellConfig {
  return { ...config };
}

/** Changes what shellConfig answers (until resetShell). */
export function setShellConfig(changes: Partial<ShellConfig>): void {
  config = { ...config, ...changes };
}

export const { windowPlugin, webviewPlugin, dialogPlugin, fsPlugin, openerPlugin, processPlugin, updaterPlugin } =
  createPlugins(invoke);

export const { call, listen, emit } = typedBridge(invoke, rawListen, rawEmit);

import type { EventCallback, InvokeArgs, ShellConfig, ShellEvent, UnlistenFn } from "./types";

// The only place in the user interface that touches the native bridge objects.

interface IpcHandler {
  postMessage(message: { cmd: string; args: InvokeArgs }): Promise<unknown>;
}

interface ShellWindow {
  webkit?: { messageHandlers?: { ipc?: IpcHandler } };
  __CANTRELA__?: Partial<ShellConfig>;
  __CANTRELA_EVENT__?: (name: string, payload: unknown) => void;
}

const shellWindow = (): ShellWindow => window as unknown as ShellWindow;

/** Plain text of a rejection: the bridge rejects with an Error carrying the command's error text. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && "message" in reason) {
    const message = (reason as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return String(reason);
}

// The back end refuses messages nested deeper than this; deeper ones are refused here, because
// the page process drops (or crashes on) a message nested tens of thousands of levels deep.
const MAX_NESTING = 1000;

/** True when `value` holds arrays or objects nested more than `limit` levels deep. */
export function nestedDeeperThan(value: unknown, limit: number): boolean {
  const stack: Array<[unknown, number]> = [[value, 0]];
  while (stack.length > 0) {
    const [v, depth] = stack.pop()!;
    if (v === null || typeof v !== "object") continue;
    if (depth + 1 > limit) return true;
    for (const child of Object.values(v as object)) stack.push([child, depth + 1]);
  }
  return false;
}

export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const ipc = shellWindow().webkit?.messageHandlers?.ipc;
  if (!ipc) return Promise.reject("Ponte nativa indisponível");
  const message = { cmd, args };
  if (nestedDeeperThan(message, MAX_NESTING)) {
    return Promise.reject(`Mensagem inválida: aninhada em mais de ${MAX_NESTING} níveis`);
  }
  let reply: Promise<unknown>;
  try {
    reply = Promise.resolve(ipc.postMessage(message));
  } catch (e) {
    return Promise.reject(errorText(e));
  }
  return reply.then(
    (value) => value as T,
    (reason: unknown) => Promise.reject(errorText(reason)),
  );
}

export function shellConfig(): ShellConfig {
  const injected = shellWindow().__CANTRELA__ ?? {};
  return {
    label: typeof injected.label === "string" ? injected.label : "main",
    siteUrl: typeof injected.siteUrl === "string" ? injected.siteUrl : "",
    automation: injected.automation === true,
    releaseUrl: typeof injected.releaseUrl === "string" ? injected.releaseUrl : "",
  };
}

/** `asset://localhost/<percent-encoded absolute path>` for a file in the data folders. */
export function convertFileSrc(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}

// Callbacks by event name, each under a key of its own registration.
const listeners = new Map<string, Map<number, EventCallback>>();
let localKey = 0;

function dispatch(name: string, payload: unknown): void {
  const byKey = listeners.get(name);
  if (!byKey) return;
  const event: ShellEvent = { event: name, payload };
  for (const cb of [...byKey.values()]) {
    try {
      cb(event);
    } catch (e) {
      console.error("[shell] listener de " + name + " falhou:", e);
    }
  }
}

shellWindow().__CANTRELA_EVENT__ = dispatch;

export async function listen<T = unknown>(name: string, cb: EventCallback<T>): Promise<UnlistenFn> {
  // Registered before the shell answers, so an event sent meanwhile is not lost.
  const key = ++localKey;
  let byKey = listeners.get(name);
  if (!byKey) {
    byKey = new Map();
    listeners.set(name, byKey);
  }
  byKey.set(key, cb as EventCallback);
  const remove = () => {
    const current = listeners.get(name);
    current?.delete(key);
    if (current && current.size === 0) listeners.delete(name);
  };
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event: name });
  } catch (e) {
    remove();
    throw e;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    remove();
    invoke("plugin:event|unlisten", { event: name, eventId }).catch(() => {});
  };
}

export async function emit(name: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event: name, payload: payload ?? null });
}

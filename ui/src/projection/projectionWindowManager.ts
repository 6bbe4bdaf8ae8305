// Where the projection window stands. Only the main window uses this module, and it is the only
// place that creates the window; the back end shows, hides and destroys that same window.
import { call, listen, webviewPlugin, windowPlugin } from "@/shell";
import { errorText, type MonitorInfo } from "@/shell/commands";
import { trackError } from "@/frame/bridge";
import { isMac } from "@/frame/platform";
import { ErrorSource } from "@/frame/vocabulary";
import { projectSlide } from "./slide";

export const projectionLabel = "projection";
const prewarmBackground = "/backgrounds/bg-song.png";
const readyWaitMs = 5000;
const prewarmReadyWaitMs = 8000;
const recreatePauseMs = 200;
// How far the operating system may have nudged the window before it counts as moved.
const positionSlack = 50;

// Page-level state: one copy per page.
let currentMonitor = "";
let lock: Promise<void> | null = null;
let readyPromise: Promise<void> = Promise.resolve();
let readyResolver: () => void = () => {};
let listenersInstalled = false;
// What the manager knows without asking the shell: the window it made stands on `currentMonitor`.
// Set once a request has made or found the window; anything that may end it (a close of either
// kind, a reset, a change in the monitor list) starts a new epoch, and the next request asks the
// shell again. A request that knows spares the main thread's round trip before every slide.
let epoch = 0;
let knownEpoch = -1;
const windowKnown = () => knownEpoch === epoch;
// The epoch in which the last create-or-reuse made or found the window; null when it did neither.
let madeEpoch: number | null = null;
// Set by the first request to show something: from then on the window is the projections' own.
let projectionAsked = false;

/** True when no request is under way and the window is known to stand on `monitor`. */
export function knowsProjectionWindow(monitor: string): boolean {
  return !lock && windowKnown() && currentMonitor === monitor;
}

/** Forgets that the window is known to stand: the next request asks the shell. */
export function forgetProjectionWindow(): void {
  epoch++;
}

/** The monitor a running projection is bound to has left the list: the projection ends there. */
export class MonitorGone extends Error {
  constructor(readonly monitor: string) {
    super(`[projection] Monitor da projeção não está mais conectado: ${monitor}`);
  }
}

function rearmReady(): void {
  readyPromise = new Promise<void>((resolve) => {
    readyResolver = resolve;
  });
}

function installListeners(): void {
  if (listenersInstalled) return;
  listenersInstalled = true;
  rearmReady();
  // Listens for the page's whole life: the handle that would end it is never needed.
  void listen("projection-ready", () => {
    console.log("[projection] projection-ready capturado no JS");
    readyResolver();
  });
  // Listens for the page's whole life: the handle that would end it is never needed.
  void listen("projection-closed", (event) => {
    // A hidden window stays, but the next start asks again: it may go unannounced while hidden.
    forgetProjectionWindow();
    if (event.payload?.reason === "destroyed") {
      console.log("[projection] projection-closed (destroyed): resetando ready promise");
      rearmReady();
    } else {
      console.log("[projection] projection-closed (hidden): mantendo ready state");
    }
  });
}

export function waitForProjectionReady(timeoutMs = readyWaitMs): Promise<void> {
  installListeners();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error("projection ready timeout")), timeoutMs);
  });
  return Promise.race([readyPromise, timeout]).finally(() => clearTimeout(timer));
}

// A slow page only delays the request: the back end holds the payload until the page is ready.
async function waitReadyOrWarn(timeoutMs: number): Promise<void> {
  try {
    await waitForProjectionReady(timeoutMs);
  } catch (e) {
    console.warn("[projection] timeout aguardando ready, prosseguindo:", e);
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function projectionWindowExists(): Promise<boolean> {
  return (await windowPlugin.getAllWindows()).includes(projectionLabel);
}

function listMonitors(): Promise<MonitorInfo[]> {
  return call("get_monitors");
}

// The back end destroys the window itself, so its record of the window's monitor stays true and
// no "projection-closed" goes out for a window we replace on purpose.
async function destroyAndPause(): Promise<void> {
  rearmReady();
  await resetProjectionWindow();
  await sleep(recreatePauseMs);
}

/** Runs `work` alone: requests wait for the one under way. */
async function withLock<T>(work: () => Promise<T>): Promise<T> {
  while (lock) await lock;
  let release!: () => void;
  lock = new Promise<void>((resolve) => {
    release = resolve;
  });
  try {
    return await work();
  } finally {
    lock = null;
    release();
  }
}

/**
 * Keeps, or recreates, the window on `monitor`; resolves with the monitor it stands on. Without
 * `monitor` in the list the window goes to the first monitor, unless `bound`: a running
 * projection never moves to another monitor, it fails with `MonitorGone` instead.
 * Exported for tests: callers go through the lock of the two functions below.
 */
export async function createOrReuse(monitor: string, prewarm: boolean, bound = false): Promise<string> {
  const readyWait = prewarm ? prewarmReadyWaitMs : readyWaitMs;
  madeEpoch = null;
  const exists = await projectionWindowExists();

  if (exists && currentMonitor === monitor) {
    const wanted = (await listMonitors()).find((m) => m.name === monitor);
    if (wanted) {
      let position: { x: number; y: number } | null;
      try {
        position = await windowPlugin.outerPosition(projectionLabel);
      } catch {
        position = null;
      }
      if (position === null) {
        console.log("[projection] outerPosition falhou — recriando janela");
        rearmReady();
        await resetProjectionWindow().catch(() => {});
        await sleep(recreatePauseMs);
      } else if (
        Math.abs(position.x - wanted.position_x) <= positionSlack &&
        Math.abs(position.y - wanted.position_y) <= positionSlack
      ) {
        console.log("[projection] Janela já existe no monitor correto:", monitor);
        madeEpoch = epoch;
        await waitReadyOrWarn(readyWait);
        return monitor;
      } else {
        console.log(
          "[projection] Cache coerente mas janela foi movida pelo SO — recriando",
          `janela=(${position.x}, ${position.y})`,
          `monitor=(${wanted.position_x}, ${wanted.position_y})`,
        );
        await destroyAndPause();
      }
    } else {
      console.log("[projection] Monitor alvo não encontrado na lista — recriando janela");
      await destroyAndPause();
      if (bound) throw new MonitorGone(monitor);
    }
  } else if (exists) {
    console.log("[projection] Monitor mudou, destruindo janela antiga");
    await destroyAndPause();
  }

  const monitors = await listMonitors();
  const named = monitors.find((m) => m.name === monitor);
  if (!named && bound) throw new MonitorGone(monitor);
  const target = named ?? monitors[0];
  if (!target) throw new Error("[projection] Nenhum monitor disponível");

  const scale = target.scale_factor || 1;
  console.log(
    `[projection] Criando janela (prewarm=${prewarm}) no monitor '${target.name}' em ` +
      `(${target.position_x}, ${target.position_y}), tamanho ${target.width}x${target.height}, ` +
      `escala ${scale}`,
  );
  try {
    await webviewPlugin.createWebviewWindow({
      label: projectionLabel,
      url: "index.html#/projection",
      title: "Cantrela.app — Projeção",
      decorations: false,
      ...(isMac() ? { resizable: false } : {}),
      alwaysOnTop: true,
      x: target.position_x / scale,
      y: target.position_y / scale,
      width: target.width / scale,
      height: target.height / scale,
      // Made hidden always: the back end shows it, full screen, above and focused, once its page
      // has drawn what the operator asked for; mapped any earlier it shows black on the big screen.
      visible: false,
    });
  } catch (e) {
    console.error("[projection] Erro ao criar janela:", e);
    trackError(ErrorSource.projectionCreateWindow, e);
    throw new Error("Falha ao criar janela de projeção: " + errorText(e), { cause: e });
  }
  console.log(`[projection] Janela criada com sucesso (prewarm=${prewarm})`);
  madeEpoch = epoch;

  currentMonitor = target.name;
  await waitReadyOrWarn(readyWait);

  if (prewarm) {
    // A window reset while it waited for its page (the operator chose another monitor) is gone:
    // its placeholder would record its monitor as the projected one, and a projection window
    // made meanwhile elsewhere would be taken for a window on the wrong monitor.
    if (madeEpoch !== epoch) {
      console.log("[projection] prewarm: janela substituída antes de ficar pronta; nada enviado");
      return target.name;
    }
    await projectSlide(target.name, {
      title: "",
      content: "",
      background: prewarmBackground,
      itemType: "empty",
    });
    console.log("[projection] prewarm: concluído no monitor:", target.name);
  }
  return target.name;
}

/**
 * Makes sure the projection window stands on `monitor`. Resolves with the monitor it used: the
 * one asked for, or the first monitor when that one is not connected (unless `bound`, see
 * `createOrReuse`). Callers project there.
 */
export function ensureProjectionWindow(monitor: string, { bound = false } = {}): Promise<string> {
  projectionAsked = true;
  if (knowsProjectionWindow(monitor)) return Promise.resolve(monitor);
  return withLock(async () => {
    const asked = epoch;
    if (currentMonitor === monitor && (windowKnown() || (await projectionWindowExists()))) {
      if (epoch === asked) knownEpoch = asked;
      return monitor;
    }
    const used = await createOrReuse(monitor, false, bound);
    // Made or found by this request; unless something ended it meanwhile, it is known to stand.
    if (madeEpoch !== null && madeEpoch === epoch) knownEpoch = madeEpoch;
    return used;
  });
}

/**
 * Prepares the window hidden on `monitor` (the first monitor when none is given), unless a
 * projection was asked for before its turn came. `again`: the operator's monitor came back while
 * nothing projects, and its window is prepared there as at the start, in place of one left on
 * another monitor. Never fails.
 */
export async function prewarmProjectionWindow(monitor?: string, { again = false } = {}): Promise<void> {
  try {
    await withLock(async () => {
      const exists = await projectionWindowExists();
      if (exists && (!again || currentMonitor === monitor)) {
        console.log("[projection] prewarm: janela já existe após lock, ignorando");
        return;
      }
      // The prepared window only speeds up the first projection. Once one was asked for, a
      // window it made and that has since ended (closed from outside, its monitor gone) stays
      // ended, until the operator's monitor comes back.
      if (projectionAsked && !again) {
        console.log("[projection] prewarm: uma projeção já foi pedida, nada preparado");
        return;
      }
      installListeners();
      const monitors = await listMonitors();
      const target = monitor === undefined ? monitors[0] : monitors.find((m) => m.name === monitor);
      if (!target) {
        // A window prepared on another monitor would be remembered as the projected one, and the
        // next start would choose that monitor instead of the operator's: the first projection
        // makes the window once the operator has chosen.
        console.log(
          monitors.length === 0
            ? "[projection] prewarm: nenhum monitor disponível"
            : `[projection] prewarm: monitor '${monitor}' não está conectado, nada preparado`,
        );
        return;
      }
      console.log("[projection] prewarm: criando janela oculta no monitor:", target.name);
      await createOrReuse(target.name, true);
    });
  } catch (e) {
    trackError(ErrorSource.projectionPrewarm, e);
    console.warn("[projection] prewarm: falha (não-crítico):", e);
  }
}

/** Forgets the window's monitor; called when the selected monitor goes away. */
export function resetProjectionMonitor(): void {
  currentMonitor = "";
  forgetProjectionWindow();
  rearmReady();
}

/**
 * Has the back end destroy the window (its record of the window's monitor stays true), and
 * forgets it: the next request makes a new one.
 */
export function resetProjectionWindow(): Promise<null> {
  forgetProjectionWindow();
  return call("reset_projection_window");
}

// Where the projection window stands. Only the main window uses this module, and it is the only
// place that creates the window; the back end shows, hides and destroys that same window.
import { call, listen, webviewPlugin, windowPlugin } from "@/shell";
import { errorText, type MonitorInfo } from "@/shell/commands";
import { trackError } from "@/frame/bridge";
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

export function isMac(): boolean {
  return navigator.platform.toUpperCase().includes("MAC");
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
  void listen("projection-ready", () => {
    console.log("[projection] projection-ready capturado no JS");
    readyResolver();
  });
  void listen("projection-closed", (event) => {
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
  await call("reset_projection_window");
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
 * Keeps, or recreates, the window on `monitor`; resolves with the monitor it stands on.
 * Exported for tests: callers go through the lock of the two functions below.
 */
export async function createOrReuse(monitor: string, prewarm: boolean): Promise<string> {
  const readyWait = prewarm ? prewarmReadyWaitMs : readyWaitMs;
  const exists = await projectionWindowExists();

  if (exists && currentMonitor === monitor) {
    const wanted = (await listMonitors()).find((m) => m.name === monitor);
    if (wanted) {
      let position: { x: number; y: number } | null = null;
      try {
        position = await windowPlugin.outerPosition(projectionLabel);
      } catch {
        position = null;
      }
      if (position === null) {
        console.log("[projection] outerPosition falhou — recriando janela");
        rearmReady();
        await call("reset_projection_window").catch(() => {});
        await sleep(recreatePauseMs);
      } else if (
        Math.abs(position.x - wanted.position_x) <= positionSlack &&
        Math.abs(position.y - wanted.position_y) <= positionSlack
      ) {
        console.log("[projection] Janela já existe no monitor correto:", monitor);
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
    }
  } else if (exists) {
    console.log("[projection] Monitor mudou, destruindo janela antiga");
    await destroyAndPause();
  }

  const monitors = await listMonitors();
  const target = monitors.find((m) => m.name === monitor) ?? monitors[0];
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
      ...(prewarm ? { visible: false } : {}),
    });
  } catch (e) {
    console.error("[projection] Erro ao criar janela:", e);
    trackError(ErrorSource.projectionCreateWindow, e);
    throw new Error("Falha ao criar janela de projeção: " + errorText(e));
  }
  console.log(`[projection] Janela criada com sucesso (prewarm=${prewarm})`);

  if (!prewarm) {
    if (isMac()) await windowPlugin.setSimpleFullscreen(projectionLabel, true);
    else await windowPlugin.setFullscreen(projectionLabel, true);
    await windowPlugin.setFocus(projectionLabel);
    console.log("[projection] Janela fullscreen e focada");
  }

  currentMonitor = target.name;
  await waitReadyOrWarn(readyWait);

  if (prewarm) {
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
 * one asked for, or the first monitor when that one is not connected. Callers project there.
 */
export function ensureProjectionWindow(monitor: string): Promise<string> {
  return withLock(async () => {
    if (currentMonitor === monitor && (await projectionWindowExists())) return monitor;
    return createOrReuse(monitor, false);
  });
}

/** Prepares the window hidden on `monitor` (or the first monitor). Never fails. */
export async function prewarmProjectionWindow(monitor?: string): Promise<void> {
  try {
    await withLock(async () => {
      if (await projectionWindowExists()) {
        console.log("[projection] prewarm: janela já existe após lock, ignorando");
        return;
      }
      installListeners();
      const monitors = await listMonitors();
      const target =
        (monitor === undefined ? undefined : monitors.find((m) => m.name === monitor)) ??
        monitors[0];
      if (!target) {
        console.log("[projection] prewarm: nenhum monitor disponível");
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
  rearmReady();
}

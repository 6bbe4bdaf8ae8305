// The one way to the projection screen. The presenter, the gallery and the clock each say what to
// show; this module alone decides whether it goes out and where: a projection is bound to the
// monitor it started on, carries a generation that a stop, a move or a newer owner advances (a
// request that resumes after an await of an older one does nothing), and ends for its owner
// when its monitor leaves the list or its window is closed, whoever notices first. The window
// manager is reached through here only.
import { call, listen } from "@/shell";
import type { MonitorInfo } from "@/shell/commands";
import { trackError } from "@/frame/bridge";
import { useUiStore } from "@/frame/useUiStore";
import { ErrorSource, type ErrorSourceName } from "@/frame/vocabulary";
import {
  ensureProjectionWindow,
  forgetProjectionWindow,
  knowsProjectionWindow,
  MonitorGone,
  prewarmProjectionWindow,
  resetProjectionMonitor,
  resetProjectionWindow,
} from "./projectionWindowManager";
import { nextGeneration } from "./generation";
import { askArgs, projectSlide, type OutgoingSlide } from "./slide";
import { useProjectionStore } from "./useProjectionStore";

export { prewarmProjectionWindow } from "./projectionWindowManager";

export type ScreenOwner = "presenter" | "gallery" | "clock";
export type ScreenContent = { slide: OutgoingSlide } | { image: string };

interface Projection {
  owner: ScreenOwner;
  /** The monitor asked for at the start; once the window stands, the one it stands on. */
  monitor: string;
  /** The window is never made on another monitor: when this one goes, the projection ends. */
  bound: boolean;
  /** Names the projection to the back end, which drops what arrives after its end. */
  generation: number;
  /** The monitor only stands in for the operator's, which went away: it is not remembered. */
  standIn: boolean;
}

let running: Projection | null = null;
// Advanced by every request, start and end: a request that was overtaken sends nothing.
let latestRequest = 0;
// Closes asked here whose "hidden" notice has not come back yet: those notices end nothing.
let ownCloses = 0;
let knownMonitors: string[] | null = null;
const letGoHandlers = new Map<ScreenOwner, () => void>();

/** What `owner` lets go of, besides the shared projecting state, when its projection ends. */
export function onProjectionLetGo(owner: ScreenOwner, handler: () => void): void {
  letGoHandlers.set(owner, handler);
}

/**
 * The shared projecting flag, raised and lowered here only: the presenter's and the gallery's
 * changes are logged and record the projecting tab; the clock's are neither.
 */
function setProjecting(owner: ScreenOwner | null, on: boolean): void {
  if (owner === "clock") useProjectionStore.setState({ isProjecting: on });
  else useProjectionStore.getState().setIsProjecting(on);
}

function letGo(owner: ScreenOwner | null): void {
  if (owner) letGoHandlers.get(owner)?.();
  if (useProjectionStore.getState().isProjecting) setProjecting(owner, false);
  if (useProjectionStore.getState().isFrozen) useProjectionStore.getState().setIsFrozen(false);
}

// A window that would not close or go, as each owner reports it (none: the presenter's words).
const closeFailures: Record<ScreenOwner, { line: string; source: ErrorSourceName }> = {
  presenter: { line: "[projection] Erro ao fechar projeção:", source: ErrorSource.projectionClose },
  gallery: { line: "Erro ao fechar projeção:", source: ErrorSource.galleryCloseProjection },
  clock: { line: "Erro ao fechar projeção:", source: ErrorSource.clockCloseProjection },
};

function closeFailed(owner: ScreenOwner | null, error: unknown): void {
  const { line, source } = closeFailures[owner ?? "presenter"];
  console.error(line, error);
  trackError(source, error);
}

/** The window goes (the next request makes it anew); a failure is logged as a failed close. */
function resetWindow(owner: ScreenOwner | null): Promise<void> {
  return resetProjectionWindow().then(
    () => {},
    (error: unknown) => closeFailed(owner, error),
  );
}

/** The window's monitor went away: the window goes, and where it stood is forgotten. */
function dropWindow(owner: ScreenOwner | null): Promise<void> {
  resetProjectionMonitor();
  return resetWindow(owner);
}

/** Forgets the running projection: whatever of it is still on its way sends nothing. */
function drop(): Projection | null {
  const p = running;
  running = null;
  latestRequest += 1;
  return p;
}

function closeWindow(generation: number | undefined): Promise<null> {
  ownCloses += 1;
  const closing = call("close_projection", generation === undefined ? {} : { generation });
  closing.catch(() => {
    // A close that failed sends no notice.
    ownCloses -= 1;
  });
  return closing;
}

// Ended without the owner's asking: the owner lets go. A projection that was running is closed
// too, unless the end was a close (the back end then forgot the slide already): a window closed
// from outside leaves its slide as the current one, which the next window's page would draw
// before the next slide, and a slide of the projection may still be on its way. When its monitor
// went, the window goes.
function endUnasked(how: "closed" | "destroyed" | "monitorGone"): void {
  const p = drop();
  const owner = p?.owner ?? null;
  letGo(owner);
  if (p && how !== "closed") closeWindow(p.generation).catch((error: unknown) => closeFailed(owner, error));
  // Nothing waits for the window to go; resetWindow logs and reports a failure.
  if (how === "monitorGone") void dropWindow(owner);
}

let subscribed = false;
function followStore(): void {
  if (subscribed) return;
  subscribed = true;
  // Whoever ends the shared projecting state ends the projection: its owner lets go, and nothing
  // is closed here.
  useProjectionStore.subscribe((state, previous) => {
    if (!previous.isProjecting || state.isProjecting || !running) return;
    const p = drop();
    if (p) letGoHandlers.get(p.owner)?.();
  });
}

let watchers = 0;
let stopListening: (() => void) | null = null;

/**
 * Hears the end of projections ("projection-closed") for as long as it is watched: the main
 * window watches for its whole life. Returns the end of this watch.
 */
export function watchProjectionScreen(): () => void {
  followStore();
  watchers += 1;
  if (watchers === 1) {
    listen("projection-closed", (event) => {
      console.log("[projection] Evento projection-closed recebido");
      const hidden = event.payload?.reason === "hidden";
      if (hidden && ownCloses > 0) {
        ownCloses -= 1;
        return;
      }
      endUnasked(hidden ? "closed" : "destroyed");
    }).then(
      (stop) => {
        if (watchers > 0 && !stopListening) stopListening = stop;
        else stop();
      },
      (error: unknown) => console.error(error),
    );
  }
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    watchers -= 1;
    if (watchers > 0) return;
    stopListening?.();
    stopListening = null;
  };
}

/** The owner of the running projection, if any. */
export function projectionOwner(): ScreenOwner | null {
  return running?.owner ?? null;
}

/** Whether `monitor` was in the last list of monitors. */
export function isConnected(monitor: string): boolean {
  return knownMonitors?.includes(monitor) ?? false;
}

/** The monitor the running projection is bound to, if any. */
export function projectionMonitor(): string | null {
  return running?.monitor ?? null;
}

/**
 * Starts a projection for `owner` on `monitor` (the operator's selection) and raises the shared
 * projecting flag. A monitor in the list binds it at once; an unknown one (none selected yet)
 * takes the first monitor at the first request, and binds it there.
 */
export function startProjection(owner: ScreenOwner, monitor: string): void {
  followStore();
  const previous = drop();
  if (previous && previous.owner !== owner) letGoHandlers.get(previous.owner)?.();
  running = {
    owner,
    monitor,
    bound: monitor !== "" && knownMonitors !== null && knownMonitors.includes(monitor),
    generation: nextGeneration(),
    standIn: useUiStore.getState().awayMonitor !== null,
  };
  setProjecting(owner, true);
}

/**
 * Puts `content` on the screen for `owner`: false when no projection runs, or when it ended, or
 * a newer request overtook this one while the window was being made sure of. A request of
 * another owner takes the projection over (unfreezing a picture on the songs tab) on its
 * monitor. Rejects with the failure of the window or of the command.
 */
export async function project(owner: ScreenOwner, content: ScreenContent): Promise<boolean> {
  let p = running;
  if (!p) return false;
  if (p.owner !== owner) {
    const previous = p.owner;
    p = running = { ...p, owner, generation: nextGeneration() };
    letGoHandlers.get(previous)?.();
  }
  const projection = p;
  const request = ++latestRequest;
  const current = () => running === projection && latestRequest === request;
  let monitor = projection.monitor;
  if (!knowsProjectionWindow(monitor)) {
    try {
      monitor = await ensureProjectionWindow(monitor, { bound: projection.bound });
    } catch (error) {
      if (error instanceof MonitorGone && running === projection) {
        console.log("[projection] Monitor da projeção saiu da lista, projeção encerrada:", projection.monitor);
        endUnasked("monitorGone");
      }
      if (!current()) return false;
      throw error;
    }
    if (!current()) return false;
  }
  projection.monitor = monitor;
  projection.bound = true;
  const ask = askArgs({ generation: projection.generation, standIn: projection.standIn });
  if ("slide" in content) {
    await projectSlide(monitor, content.slide, ask);
  } else {
    await call("project_image", { path: content.image, monitor, ...ask });
  }
  return true;
}

/**
 * The operator chose another monitor for the running projection: it is bound there from now on
 * (what is still on its way to the old one sends nothing) and the window goes; the owner's next
 * request makes it on the new monitor. Resolves once the window is gone, or failed to go.
 */
export async function moveProjection(monitor: string): Promise<void> {
  const p = running;
  if (!p || monitor === "" || p.monitor === monitor) return;
  drop();
  running = { ...p, monitor, bound: false, generation: nextGeneration(), standIn: false };
  await resetWindow(p.owner);
}

/**
 * The owner stops its projection: the shared state goes off at once, the back end hides the
 * window and drops anything of this projection that still arrives. Resolves once the close has
 * answered; a failure is logged and reported here.
 */
export async function stopProjection(owner: ScreenOwner): Promise<void> {
  const p = drop();
  const stopping = p?.owner ?? owner;
  letGo(stopping);
  await closeWindow(p?.generation).catch((error: unknown) => closeFailed(stopping, error));
}

/**
 * The operator's monitor changed while nothing projects: the prepared window goes, and the next
 * projection makes it where it is asked for.
 */
export function dropPreparedWindow(): Promise<void> {
  return resetWindow(null);
}

/**
 * The operator's monitor came back while nothing projects: its window is prepared there again, as
 * at the start, so that the first projection after a replug is as quick as the first of the day.
 */
export function prepareWindowAgain(monitor: string): void {
  if (running) return;
  // Never fails: a prepared window only saves time.
  void prewarmProjectionWindow(monitor, { again: true });
}

/** The selected monitor left the list: the window goes, and where it stood is forgotten. */
export function dropWindowOfGoneMonitor(): Promise<void> {
  return dropWindow(projectionOwner());
}

/**
 * The monitors just listed: a projection whose monitor is no longer among them ends, before
 * anything else moves to another monitor.
 */
export function noticeMonitors(list: readonly MonitorInfo[]): void {
  const names = list.map((m) => m.name);
  // Another set of monitors may have taken the window with it: the next request asks the shell
  // where it stands. A new size or position alone keeps it.
  if (knownMonitors !== null && names.join(",") !== knownMonitors.join(",")) forgetProjectionWindow();
  knownMonitors = names;
  const p = running;
  if (!p || !p.bound || knownMonitors.includes(p.monitor)) return;
  console.log("[projection] Monitor da projeção saiu da lista, projeção encerrada:", p.monitor);
  endUnasked("monitorGone");
}

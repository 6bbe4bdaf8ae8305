// The one way to the projection screen, and the one record of who projects and where. The
// presenter, the gallery and the clock each say what to show; this module alone decides whether
// it goes out and where: a projection is bound to the monitor it started on, carries a generation
// that a stop, a move or a newer owner advances (a request that resumes after an await of an older
// one does nothing), and ends for its owner when its monitor leaves the list or its window is
// closed, whoever notices first. The window manager is reached through here only.
import { create } from "zustand";
import { call, listen } from "@/shell";
import type { MonitorInfo } from "@/shell/commands";
import { logAction, trackError } from "@/frame/bridge";
import { useUiStore, type Tab } from "@/frame/useUiStore";
import { ErrorSource, LoggedAction, type ErrorSourceName } from "@/frame/vocabulary";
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
  /** The tab it was started from, or the one its freeze ended on. */
  tab: Tab;
  /** The monitor asked for at the start; once the window stands, the one it stands on. */
  monitor: string;
  /** The window is never made on another monitor: when this one goes, the projection ends. */
  bound: boolean;
  /** Names the projection to the back end, which drops what arrives after its end. */
  generation: number;
  /** The monitor only stands in for the operator's, which went away: it is not remembered. */
  standIn: boolean;
}

/** Who projects, as the page draws it: a reading of the running projection, written here only. */
export interface ScreenState {
  owner: ScreenOwner | null;
  /** The tab the projection was started from (or its freeze ended on); none when idle. */
  projectingTab: Tab | null;
}

const record = create<ScreenState>()(() => ({ owner: null, projectingTab: null }));

/** Reads who projects, re-rendering when the part `select` picks changes. */
export function useProjectionScreen<T>(select: (state: ScreenState) => T): T {
  return record(select);
}

/** Whether anything is on the screen (a slide, a picture, the clock or a count-down). */
export const isProjecting = (state: ScreenState): boolean => state.owner !== null;

/** Who projects now, outside a component. */
export function projectionState(): ScreenState {
  return record.getState();
}

let running: Projection | null = null;
// Advanced by every request, start and end: a request that was overtaken sends nothing.
let latestRequest = 0;
// Closes asked here whose "hidden" notice has not come back yet: those notices end nothing.
let ownCloses = 0;
let knownMonitors: string[] | null = null;
const letGoHandlers = new Map<ScreenOwner, () => void>();

/** The running projection's owner and tab go out to the page's readers. */
function publish(): void {
  const owner = running?.owner ?? null;
  const projectingTab = running?.tab ?? null;
  const now = record.getState();
  if (now.owner !== owner || now.projectingTab !== projectingTab) record.setState({ owner, projectingTab });
}

/** What `owner` lets go of, besides who projects and the freeze, when its projection ends. */
export function onProjectionLetGo(owner: ScreenOwner, handler: () => void): void {
  letGoHandlers.set(owner, handler);
}

/**
 * The presenter's and the gallery's projections are logged as they start and end (the action log
 * of a crash report); the clock's are not.
 */
function logProjecting(owner: ScreenOwner, on: boolean): void {
  if (owner !== "clock") logAction(LoggedAction.setProjecting, { projecting: on });
}

/** `owner` lets go of what it showed; the projection `ended` (if any) is off, and so is the freeze. */
function letGo(owner: ScreenOwner | null, ended: Projection | null): void {
  if (owner) letGoHandlers.get(owner)?.();
  if (ended) logProjecting(ended.owner, false);
  publish();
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

/**
 * The window's monitor went away: the window goes, and where it stood is forgotten; a failure is
 * logged as a failed close.
 */
function dropWindow(owner: ScreenOwner | null): Promise<void> {
  resetProjectionMonitor();
  return resetProjectionWindow().then(
    () => {},
    (error: unknown) => closeFailed(owner, error),
  );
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
  letGo(owner, p);
  if (p && how !== "closed") closeWindow(p.generation).catch((error: unknown) => closeFailed(owner, error));
  // Nothing waits for the window to go; dropWindow logs and reports a failure.
  if (how === "monitorGone") void dropWindow(owner);
}

let watchers = 0;
let stopListening: (() => void) | null = null;

/**
 * Hears the end of projections ("projection-closed") for as long as it is watched: the main
 * window watches for its whole life. Returns the end of this watch.
 */
export function watchProjectionScreen(): () => void {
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
 * Starts a projection for `owner` on `monitor` (the operator's selection), from the active tab
 * (the clock's own too: coming back to it from the settings asks nothing). A monitor in the list
 * binds it at once; an unknown one (none selected yet) takes the first monitor at the first
 * request, and binds it there.
 */
export function startProjection(owner: ScreenOwner, monitor: string): void {
  const previous = drop();
  if (previous && previous.owner !== owner) letGoHandlers.get(previous.owner)?.();
  running = {
    owner,
    tab: useUiStore.getState().activeTab,
    monitor,
    bound: monitor !== "" && knownMonitors !== null && knownMonitors.includes(monitor),
    generation: nextGeneration(),
    standIn: useUiStore.getState().awayMonitor !== null,
  };
  logProjecting(owner, true);
  publish();
}

/** The running projection belongs to `tab` from now on (a freeze ended there). */
export function setProjectingTab(tab: Tab): void {
  if (!running || running.tab === tab) return;
  // The same projection: a request of it under way still counts.
  running.tab = tab;
  publish();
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
    publish();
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

/** The window goes because the operator chose another monitor; a failure is only logged. */
function resetForNewMonitor(): Promise<void> {
  return resetProjectionWindow().then(
    () => {},
    (error: unknown) => console.error("[projection] Erro ao migrar janela de projeção:", error),
  );
}

/**
 * The projection `p` is bound to `monitor` from now on (what is still on its way to the old one
 * sends nothing) and the window goes; the owner's next request makes it on the new monitor.
 */
function moveProjection(p: Projection, monitor: string): Promise<void> {
  drop();
  running = { ...p, monitor, bound: false, generation: nextGeneration(), standIn: false };
  return resetForNewMonitor();
}

/**
 * The operator chose `selection`: the running projection moves there, and resolves once its
 * window is gone (or failed to go), for its owner to send again. Null when the choice moves
 * nothing: nothing runs, it stands there already, the monitor is not connected, or the selection
 * only stands in for the operator's own monitor, which went away (the projection ended with it).
 */
export function followChosenMonitor(selection: string | null): Promise<void> | null {
  const p = running;
  if (!p || selection === null || selection === "" || selection === p.monitor) return null;
  if (useUiStore.getState().awayMonitor !== null || !isConnected(selection)) return null;
  return moveProjection(p, selection);
}

/**
 * The owner stops its projection: who projects goes off at once, the back end hides the
 * window and drops anything of this projection that still arrives. Resolves once the close has
 * answered; a failure is logged and reported here.
 */
export async function stopProjection(owner: ScreenOwner): Promise<void> {
  const p = drop();
  const stopping = p?.owner ?? owner;
  letGo(stopping, p);
  await closeWindow(p?.generation).catch((error: unknown) => closeFailed(stopping, error));
}

/**
 * The operator's monitor changed while nothing projects: the prepared window goes, and the next
 * projection makes it where it is asked for.
 */
export function dropPreparedWindow(): Promise<void> {
  return resetForNewMonitor();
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

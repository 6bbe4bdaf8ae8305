// The clock tab's logic: one ticker, the clock slide, and every change of the count-down. The
// ticker beats once a second: in "clock" mode it tells the time of day to the tab while the tab
// shows it and to the screen while the clock projects, so both show the same second; in "timer"
// mode it counts down.
import { trackError } from "@/frame/bridge";
import { useAppearanceStore, type AppearanceFields } from "@/frame/useAppearanceStore";
import { useUiStore } from "@/frame/useUiStore";
import { ErrorSource } from "@/frame/vocabulary";
import {
  followChosenMonitor,
  onProjectionLetGo,
  project,
  projectionOwner,
  startProjection,
  stopProjection,
} from "@/projection/projectionScreen";
import { formatTime, timeOfDay } from "./clockText";
import { buildClockSlide, clockLook } from "@/projection/slide";
import { isZero, stepDown, stepUp, tick, typed } from "./timer";
import { clearedTimer, useClockStore, type ClockMode, type TimerField, type TimerValues } from "./useClockStore";

const tickMs = 1000;

// The clock's look as sent: a change of any of it re-sends the clock slide at once.
const lookOf = (look: AppearanceFields) => JSON.stringify(clockLook(look));

let ticker: ReturnType<typeof setInterval> | null = null;
let beat: (() => void) | null = null;
// How many views show the time of day.
let timeWatchers = 0;
// The clock's projection has sent its first slide: every beat of the time of day goes out too.
let timeGoesOut = false;
let stopLookWatch: (() => void) | null = null;
// Advanced by every start and every end, so a start that waited for the window knows it still counts.
let starts = 0;

function selectedMonitor(): string {
  return useUiStore.getState().selectedMonitor ?? "";
}

function sendSlide(text: string, finished: boolean): Promise<void> {
  return project("clock", { slide: buildClockSlide(text, finished, useAppearanceStore.getState()) }).then(
    () => {},
    (error: unknown) => {
      console.error("Erro ao projetar relógio:", error);
      trackError(ErrorSource.clockProject, error);
    },
  );
}

/** Sends the clock slide (not awaited, never de-duplicated) to the clock's projection. */
function projectClock(text: string, finished: boolean): void {
  // Ticks do not wait on each other; sendSlide logs and reports a failed send.
  void sendSlide(text, finished);
}

function sendCurrent(): void {
  const c = useClockStore.getState();
  if (c.clockProjectionMode === "clock") projectClock(c.timeOfDay, false);
  else projectClock(formatTime(c.timer), c.timerFinished);
}

export function stopTicker(): void {
  if (ticker !== null) clearInterval(ticker);
  ticker = null;
  beat = null;
}

function runTicker(each: () => void): void {
  stopTicker();
  beat = each;
  ticker = setInterval(each, tickMs);
}

/** One beat of the time of day: the tab shows it, and the screen once the clock projects it. */
function beatTime(): void {
  const text = timeOfDay();
  useClockStore.setState({ timeOfDay: text });
  if (timeGoesOut) projectClock(text, false);
}

/**
 * A view shows the time of day (read as `timeOfDay` in the clock store): the ticker beats for it
 * from now on, at once. Returns the end of this watch.
 */
export function watchTimeOfDay(): () => void {
  timeWatchers += 1;
  if (ticker === null && useClockStore.getState().clockProjectionMode === "clock") {
    beatTime();
    runTicker(beatTime);
  }
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    timeWatchers -= 1;
    if (timeWatchers === 0 && beat === beatTime && !timeGoesOut) stopTicker();
  };
}

function watchClockStyle(): void {
  if (stopLookWatch) return;
  stopLookWatch = useAppearanceStore.subscribe((look, before) => {
    if (projectionOwner() !== "clock") return;
    if (lookOf(look) !== lookOf(before)) sendCurrent();
  });
}

export function unwatchClockStyle(): void {
  stopLookWatch?.();
  stopLookWatch = null;
}

/**
 * Takes the projection on for the clock in `mode` (a count-down from `timer`): the number of this
 * start, or null without a monitor, where there is no window to show the clock in.
 */
function beginProjection(mode: ClockMode, timer?: TimerValues): number | null {
  const selected = selectedMonitor();
  if (selected === "") return null;
  const run = ++starts;
  startProjection("clock", selected);
  timeGoesOut = false;
  useClockStore.setState({
    clockProjectionMode: mode,
    ...(timer && { timer, timerRunning: true, timerPaused: false, timerFinished: false, timerInitial: timer }),
  });
  watchClockStyle();
  return run;
}

/** Whether the start numbered `run` still stands: the clock was not stopped nor started again. */
const stands = (run: number) => run === starts && projectionOwner() === "clock";

/**
 * Projects the time of day. The ticker beats from now, for the tab and the screen alike; the
 * first slide makes sure of the window, and the beats go out once it has gone.
 */
export async function startClockProjection(): Promise<void> {
  const run = beginProjection("clock");
  if (run === null) return;
  const text = timeOfDay();
  useClockStore.setState({ timeOfDay: text });
  runTicker(beatTime);
  await sendSlide(text, false);
  if (stands(run)) timeGoesOut = true;
}

function tickTimer(): void {
  const c = useClockStore.getState();
  if (c.timerPaused) return;
  if (isZero(c.timer)) return;
  const next = tick(c.timer);
  const finished = isZero(next);
  useClockStore.setState({ timer: next, timerFinished: finished, timerRunning: !finished });
  projectClock(formatTime(next), finished);
  if (finished) stopTicker();
}

/**
 * Counts down from `timer` on the screen; nothing to count down from starts nothing. The first
 * slide makes sure of the window; then the ticker counts down.
 */
export async function startTimer(timer: TimerValues): Promise<void> {
  if (isZero(timer)) return;
  const run = beginProjection("timer", { ...timer });
  if (run === null) return;
  stopTicker();
  await sendSlide(formatTime(timer), false);
  if (stands(run)) runTicker(tickTimer);
}

export function pause(): void {
  useClockStore.setState({ timerPaused: true });
}

export function resume(): void {
  useClockStore.setState({ timerPaused: false });
}

export function reset(): Promise<void> {
  return startTimer(useClockStore.getState().timerInitial);
}

/**
 * Ends the clock's own state; the projection screen has ended the projection. The time of day
 * beats on for a view that shows it.
 */
function dropClockState(): void {
  starts++;
  timeGoesOut = false;
  if (!(beat === beatTime && timeWatchers > 0)) stopTicker();
  unwatchClockStyle();
  useClockStore.setState({ timerRunning: false, timerPaused: false });
}

// However the clock's projection ends (a stop, its window closed, its monitor gone, another
// owner taking the screen), the clock lets go and sends nothing more until started again.
onProjectionLetGo("clock", dropClockState);

/** The clock's projection ends, and the clock lets go (above). */
export function stopClockProjection(): void {
  // Nothing waits on the close; stopProjection logs and reports a failure.
  void stopProjection("clock");
}

/** A value typed in `field`, once the field is left: carried once and held to the cap. */
export function setField(field: TimerField, value: number): void {
  const c = useClockStore.getState();
  if (c.timerRunning) return;
  useClockStore.setState({ timer: typed(c.timer, field, value), timerFinished: false });
}

export function increment(field: TimerField): void {
  const c = useClockStore.getState();
  if (c.timerRunning) return;
  useClockStore.setState({ timer: stepUp(c.timer, field), timerFinished: false });
}

export function decrement(field: TimerField): void {
  const c = useClockStore.getState();
  if (c.timerRunning) return;
  useClockStore.setState({ timer: stepDown(c.timer, field), timerFinished: false });
}

export function setMode(mode: ClockMode): void {
  const c = useClockStore.getState();
  if (mode === c.clockProjectionMode) return;
  stopTicker();
  // Nothing waits on the close; stopProjection logs and reports a failure.
  if (projectionOwner() === "clock") void stopProjection("clock");
  useClockStore.setState({ clockProjectionMode: mode, ...clearedTimer });
}

// The operator chose another monitor while the clock projects: it goes there, and the clock's
// slide with it.
useUiStore.subscribe((state, previous) => {
  if (state.selectedMonitor === previous.selectedMonitor || projectionOwner() !== "clock") return;
  // The move never fails: a window that would not go is logged there.
  void followChosenMonitor(state.selectedMonitor)?.then(() => {
    if (projectionOwner() === "clock") sendCurrent();
  });
});

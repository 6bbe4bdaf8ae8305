import { useClockStore, type TimerField } from "./useClockStore";
import {
  decrement,
  fieldKeys,
  increment,
  pause,
  reset,
  resume,
  setField,
  setMode,
  startClockProjection,
  startTimer,
  stopClockProjection,
} from "./clockController";

const start = () => {
  const c = useClockStore.getState();
  return startTimer(c.timerHours, c.timerMinutes, c.timerSeconds);
};

const actions = {
  startClockProjection,
  start,
  pause,
  resume,
  reset,
  stopProjection: stopClockProjection,
  setField,
  increment,
  decrement,
  setMode,
};

/** The clock's state that changes only at the operator's hand (not every second), and the
 *  controller's functions: what the tab's frame and buttons need. */
export function useClockStatus() {
  const mode = useClockStore((s) => s.clockProjectionMode);
  const isRunning = useClockStore((s) => s.timerRunning);
  const isPaused = useClockStore((s) => s.timerPaused);
  const isFinished = useClockStore((s) => s.timerFinished);
  const isProjectingClock = useClockStore((s) => s.isProjectingClock);
  const isZero = useClockStore((s) => s.timerHours === 0 && s.timerMinutes === 0 && s.timerSeconds === 0);
  return { mode, isRunning, isPaused, isFinished, isProjectingClock, isZero, ...actions };
}

/** One count-down field: a running count-down re-renders only the fields it changes. */
export function useTimerField(field: TimerField): number {
  return useClockStore((s) => s[fieldKeys[field]]);
}

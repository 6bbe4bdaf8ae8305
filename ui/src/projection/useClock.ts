import { useProjectionScreen } from "./projectionScreen";
import { fieldKeys, useClockStore, type TimerField } from "./useClockStore";
import {
  decrement,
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

/**
 * The clock tab's state and the controller's functions. The count-down fields are read here for
 * the tab's whole; each field's box reads its own (`useTimerField`), so a running count-down
 * redraws only the field that changed.
 */
export function useClock() {
  const mode = useClockStore((s) => s.clockProjectionMode);
  const hours = useClockStore((s) => s.timerHours);
  const minutes = useClockStore((s) => s.timerMinutes);
  const seconds = useClockStore((s) => s.timerSeconds);
  const isRunning = useClockStore((s) => s.timerRunning);
  const isPaused = useClockStore((s) => s.timerPaused);
  const isFinished = useClockStore((s) => s.timerFinished);
  const isProjectingClock = useProjectionScreen((s) => s.owner === "clock");
  return {
    mode,
    hours,
    minutes,
    seconds,
    isRunning,
    isPaused,
    isFinished,
    isProjectingClock,
    ...actions,
  };
}

/** One count-down field: a running count-down re-renders only the fields it changes. */
export function useTimerField(field: TimerField): number {
  return useClockStore((s) => s[fieldKeys[field]]);
}

/** What `useClock` hands the clock tab. */
export type ClockTab = ReturnType<typeof useClock>;

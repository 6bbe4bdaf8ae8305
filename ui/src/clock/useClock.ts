import { useLayoutEffect } from "react";
import { useProjectionScreen } from "@/projection/projectionScreen";
import { isZero } from "./timer";
import { useClockStore, type TimerField } from "./useClockStore";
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
  watchTimeOfDay,
} from "./clockController";

const start = () => startTimer(useClockStore.getState().timer);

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
 * The clock tab's state and the controller's functions. The tab reads only whether the count-down
 * is empty; each field's box reads its own (`useTimerField`), so a running count-down redraws
 * only the field that changed.
 */
export function useClock() {
  const mode = useClockStore((s) => s.clockProjectionMode);
  const isZeroTimer = useClockStore((s) => isZero(s.timer));
  const isRunning = useClockStore((s) => s.timerRunning);
  const isPaused = useClockStore((s) => s.timerPaused);
  const isFinished = useClockStore((s) => s.timerFinished);
  const isProjectingClock = useProjectionScreen((s) => s.owner === "clock");
  return {
    mode,
    isZeroTimer,
    isRunning,
    isPaused,
    isFinished,
    isProjectingClock,
    ...actions,
  };
}

/** One count-down field: a running count-down re-renders only the fields it changes. */
export function useTimerField(field: TimerField): number {
  return useClockStore((s) => s.timer[field]);
}

/**
 * The time of day, beating with the screen's when the clock projects. The watch starts before the
 * first paint, so the time shows at once.
 */
export function useTimeOfDay(): string {
  useLayoutEffect(() => watchTimeOfDay(), []);
  return useClockStore((s) => s.timeOfDay);
}

/** What `useClock` hands the clock tab. */
export type ClockTab = ReturnType<typeof useClock>;

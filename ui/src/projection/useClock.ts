import { useClockStore } from "./useClockStore";
import {
  decrement,
  formatTime,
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

/** The clock tab's values from the store, and the controller's functions. */
export function useClock() {
  const mode = useClockStore((s) => s.clockProjectionMode);
  const hours = useClockStore((s) => s.timerHours);
  const minutes = useClockStore((s) => s.timerMinutes);
  const seconds = useClockStore((s) => s.timerSeconds);
  const isRunning = useClockStore((s) => s.timerRunning);
  const isPaused = useClockStore((s) => s.timerPaused);
  const isFinished = useClockStore((s) => s.timerFinished);
  const isProjectingClock = useClockStore((s) => s.isProjectingClock);
  return {
    mode,
    hours,
    minutes,
    seconds,
    isRunning,
    isPaused,
    isFinished,
    isProjectingClock,
    formattedTime: formatTime(hours, minutes, seconds),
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
}

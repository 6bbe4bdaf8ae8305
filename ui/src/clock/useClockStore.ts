import { create } from "zustand";

export type ClockMode = "clock" | "timer";
export type TimerField = "hours" | "minutes" | "seconds";

export interface TimerValues {
  hours: number;
  minutes: number;
  seconds: number;
}

/** Whether the clock or the count-down is on the screen is the projection screen's to say. */
export interface ClockState {
  clockProjectionMode: ClockMode;
  /** The count-down as it stands: what the fields show and the screen counts down. */
  timer: TimerValues;
  timerRunning: boolean;
  timerPaused: boolean;
  timerFinished: boolean;
  /** The values of the last start, for a reset. */
  timerInitial: TimerValues;
  /** The time of day at the ticker's last beat, as the tab and the screen show it. */
  timeOfDay: string;
}

/** An empty count-down, neither running nor finished: the state at start and after a change of mode. */
export const clearedTimer = {
  timer: { hours: 0, minutes: 0, seconds: 0 },
  timerRunning: false,
  timerPaused: false,
  timerFinished: false,
} satisfies Partial<ClockState>;

// Only the clock controller writes here, several fields at once, through setState.
export const useClockStore = create<ClockState>()(() => ({
  clockProjectionMode: "clock",
  ...clearedTimer,
  timerInitial: { hours: 0, minutes: 0, seconds: 0 },
  timeOfDay: "",
}));

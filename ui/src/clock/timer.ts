// The count-down's arithmetic, as the clock tab's "Timer" shows it: hours, minutes and seconds,
// carried into one another and never past what the fields and the screen show (99:59:59).
import type { TimerField, TimerValues } from "./useClockStore";

/** The longest count-down: two digits of hours. */
export const timerCap: TimerValues = { hours: 99, minutes: 59, seconds: 59 };
const capSeconds = timerCap.hours * 3600 + timerCap.minutes * 60 + timerCap.seconds;

/** Carries 60 seconds into a minute and 60 minutes into an hour. */
export function normalise(hours: number, minutes: number, seconds: number): TimerValues {
  const m = minutes + Math.floor(seconds / 60);
  return { hours: hours + Math.floor(m / 60), minutes: m % 60, seconds: seconds % 60 };
}

const totalSeconds = (t: TimerValues) => t.hours * 3600 + t.minutes * 60 + t.seconds;

/** The values of `total` seconds, no more than the cap. */
function fromSeconds(total: number): TimerValues {
  return normalise(0, 0, Math.min(capSeconds, Math.max(0, Math.floor(total))));
}

export const isZero = (t: TimerValues) => t.hours === 0 && t.minutes === 0 && t.seconds === 0;

/**
 * The count-down once a typed value stands in `field` (when the field is left): negative counts
 * as 0, the whole carried once (75 seconds with 10 minutes is 11:15, 600 minutes is 10:00:00)
 * and held to the cap.
 */
export function typed(t: TimerValues, field: TimerField, value: number): TimerValues {
  const next = { ...t, [field]: Math.max(0, Math.floor(value)) };
  return fromSeconds(totalSeconds(next));
}

/** One step up: seconds and minutes roll over into the next field; never past the cap. */
export function stepUp(t: TimerValues, field: TimerField): TimerValues {
  const up = { ...t, [field]: t[field] + 1 };
  const next = normalise(up.hours, up.minutes, up.seconds);
  return totalSeconds(next) > capSeconds ? t : next;
}

/** One step down in `field` alone, not below 0: nothing is borrowed from the next field. */
export function stepDown(t: TimerValues, field: TimerField): TimerValues {
  return { ...t, [field]: Math.max(0, t[field] - 1) };
}

/** One second less; at 0 it stays 0. */
export function tick(t: TimerValues): TimerValues {
  return fromSeconds(totalSeconds(t) - 1);
}

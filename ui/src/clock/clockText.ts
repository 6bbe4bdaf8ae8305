// The text the clock shows, on the projection screen and in the clock tab alike.
import type { TimerValues } from "./useClockStore";

const pad = (n: number) => String(n).padStart(2, "0");

/** Minutes and seconds, with the hours in front only when there are any (05:09, 01:05:09). */
export function formatTime({ hours, minutes, seconds }: TimerValues): string {
  const tail = `${pad(minutes)}:${pad(seconds)}`;
  return hours > 0 ? `${pad(hours)}:${tail}` : tail;
}

/** The local time of day now, by the same rule: 07:30 at seven and a half minutes past midnight. */
export function timeOfDay(): string {
  const now = new Date();
  return formatTime({ hours: now.getHours(), minutes: now.getMinutes(), seconds: now.getSeconds() });
}

// Every text size the projection page receives is drawn within a sane range: a size of 0 or
// 1e-300 would draw an invisible title, and 1e308 a text no screen can show.
import { smallestFittedSize } from "./useTextFit";

export const largestTextSize = 2000;

/** The size within [8, 2000] px; none when it is not a number. */
export function clampTextSize(size: number | null | undefined): number | null {
  if (typeof size !== "number" || Number.isNaN(size)) return null;
  return Math.min(largestTextSize, Math.max(smallestFittedSize, size));
}

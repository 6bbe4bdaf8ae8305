// One range for every text size: the projection page and every preview of it draw each size
// within it, and a size field stores only a whole size within it. A size of 0 or 1e-300 would
// draw an invisible text, and 1e308 a text no screen can show.

/** The smallest size a text is drawn at, and the smallest size text fitting goes down to. */
export const smallestTextSize = 8;
export const largestTextSize = 2000;
/** The clock's size when its slide carries none. */
export const clockFallbackSize = 120;

/**
 * The size, in pixels, a text is drawn at: within the range. A size that is not a number gives
 * `fallback`, or none without one; with a fallback, 0 (no size) gives it too.
 */
export function clampTextSize(size: number | null | undefined): number | null;
export function clampTextSize(size: number | null | undefined, fallback: number): number;
export function clampTextSize(size: number | null | undefined, fallback?: number): number | null {
  const given = fallback === undefined ? size : size || fallback;
  if (typeof given !== "number" || Number.isNaN(given)) return fallback ?? null;
  return Math.min(largestTextSize, Math.max(smallestTextSize, given));
}

/**
 * A typed size: a whole number of pixels, written in digits, within the range; else none, nothing
 * to store yet (an empty field, "-5", "12.5", the "1e3" of "1e308", the "0" of "0x10").
 */
export function readTextSize(text: string): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const size = Number(text);
  return size >= smallestTextSize && size <= largestTextSize ? size : null;
}

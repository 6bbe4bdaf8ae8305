import { useLayoutEffect, useRef, useState, type DependencyList } from "react";
import { smallestTextSize } from "@/frame/textSize";

/** Fitting shrinks no text below the smallest size the page draws. */
export const smallestFittedSize = smallestTextSize;
const fitTolerance = 0.5;
// Enough halvings to come within the tolerance from any box height a screen has.
const maxFitSteps = 16;

function overflows(el: HTMLElement, checkWidth: boolean): boolean {
  return el.scrollHeight > el.clientHeight || (checkWidth && el.scrollWidth > el.clientWidth);
}

/**
 * Shrinks the text of the box behind the returned ref until it no longer overflows, starting from
 * `startSize` (or the box's own size). Runs before paint on every change of `deps`, never on a
 * mere resize of the window.
 */
export function useTextFit<T extends HTMLElement = HTMLDivElement>(
  deps: DependencyList,
  startSize?: number | null,
  checkWidth = false,
) {
  const ref = useRef<T>(null);
  const [adjustedSize, setAdjustedSize] = useState<number | null>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const requested = startSize ?? parseFloat(getComputedStyle(el).fontSize);
    // No text fits a box at a size above the box's height: the search starts there at most, so
    // a huge requested size costs no more layouts than a sane one.
    const room = el.clientHeight;
    const start = room > 0 ? Math.min(requested, room) : requested;
    const apply = (size: number) => {
      el.style.fontSize = `${size}px`;
    };
    apply(start);
    let chosen = start;
    if (overflows(el, checkWidth)) {
      let low = smallestFittedSize;
      let high = start;
      for (let step = 0; step < maxFitSteps && high - low > fitTolerance; step++) {
        const mid = (low + high) / 2;
        apply(mid);
        if (overflows(el, checkWidth)) high = mid;
        else low = mid;
      }
      chosen = low;
      apply(chosen);
    }
    setAdjustedSize(chosen);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `deps` is the caller's list, as useLayoutEffect's own is
  }, [...deps, startSize, checkWidth]);

  return { ref, adjustedSize };
}

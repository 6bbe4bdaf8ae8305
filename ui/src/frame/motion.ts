// Whether the operating system asks for reduced motion, for every motion the page drives from a
// script (an element animation, a blink by timer, a smooth scroll): the stylesheet's rule for
// reduced motion reaches only its own animations and transitions.
import { useSyncExternalStore } from "react";

const reducedMotionQuery = "(prefers-reduced-motion: reduce)";

/** How long a scripted animation lasts under reduced motion, as the stylesheet's rule has it. */
export const reducedMotionMs = 0.01;

function query(): MediaQueryList | null {
  // The unit tests' document has no media queries: motion is then as asked.
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(reducedMotionQuery)
    : null;
}

export function prefersReducedMotion(): boolean {
  return query()?.matches ?? false;
}

/** How long a scripted animation of `ms` lasts now. */
export function motionMs(ms: number): number {
  return prefersReducedMotion() ? reducedMotionMs : ms;
}

/** How a scripted scroll moves now: smoothly, or straight there under reduced motion. */
export function scrollMotion(): ScrollBehavior {
  return prefersReducedMotion() ? "auto" : "smooth";
}

function subscribe(onChange: () => void): () => void {
  const list = query();
  list?.addEventListener("change", onChange);
  return () => list?.removeEventListener("change", onChange);
}

/** `prefersReducedMotion`, followed while mounted: the system's setting may change meanwhile. */
export function useReducedMotion(): boolean {
  return useSyncExternalStore(subscribe, prefersReducedMotion, () => false);
}

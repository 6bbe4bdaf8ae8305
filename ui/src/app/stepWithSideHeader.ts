import { useEffect, type RefObject } from "react";

/**
 * Starts the element's stepped animation at the side header's start, so each of its steps falls
 * on one of the header's: the two change in one repaint instead of two. Their periods are chosen
 * to match in index.css.
 */
export function useStepWithSideHeader(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const own = ref.current?.getAnimations?.()[0];
    const header = document.querySelector<HTMLElement>(".gradient-header")?.getAnimations?.()[0];
    if (own && header && header.startTime !== null) own.startTime = header.startTime;
  }, [ref]);
}

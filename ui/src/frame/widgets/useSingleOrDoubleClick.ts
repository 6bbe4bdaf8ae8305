import { useCallback, useEffect, useRef } from "react";

export interface SingleOrDoubleClickOptions {
  onSingleClick?: () => void;
  onDoubleClick?: () => void;
  delay?: number;
}

/** Tells a single click (after `delay` ms of quiet) from a double click (at once). */
export function useSingleOrDoubleClick({ onSingleClick, onDoubleClick, delay = 250 }: SingleOrDoubleClickOptions): {
  onClick: () => void;
} {
  const handlers = useRef({ onSingleClick, onDoubleClick });
  handlers.current = { onSingleClick, onDoubleClick };
  const count = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const onClick = useCallback(() => {
    count.current += 1;
    if (count.current === 1) {
      timer.current = setTimeout(() => {
        timer.current = null;
        if (count.current === 1) handlers.current.onSingleClick?.();
        count.current = 0;
      }, delay);
    } else if (count.current === 2) {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      count.current = 0;
      handlers.current.onDoubleClick?.();
    }
  }, [delay]);

  // No single-click action after the element has gone.
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  return { onClick };
}

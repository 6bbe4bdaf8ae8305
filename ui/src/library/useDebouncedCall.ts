import { useEffect, useRef } from "react";

/** Calls `run` once `delayMs` have passed since mount and since the last change of `deps`. */
export function useDebouncedCall(run: () => void, deps: readonly unknown[], delayMs = 300) {
  const latest = useRef(run);
  latest.current = run;
  useEffect(() => {
    const timer = setTimeout(() => latest.current(), delayMs);
    return () => clearTimeout(timer);
    // The caller's list, as useEffect takes its own: the hook re-arms on exactly those values.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, delayMs]);
}

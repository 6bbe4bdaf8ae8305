import { useEffect, useRef } from "react";

/** Calls `run` once `delayMs` have passed since mount and since the last change of `deps`. */
export function useDebouncedCall(run: () => void, deps: readonly unknown[], delayMs = 300) {
  const latest = useRef(run);
  latest.current = run;
  useEffect(() => {
    const timer = setTimeout(() => latest.current(), delayMs);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `deps` is the caller's list, as useEffect's own is
  }, [...deps, delayMs]);
}

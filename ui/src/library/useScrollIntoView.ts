import { useEffect, useRef } from "react";

/**
 * A reference for an element that scrolls itself into view (smoothly, least movement) each time
 * `active` turns true, and at mount when it already is.
 */
export function useScrollIntoView<T extends HTMLElement = HTMLElement>(active: boolean) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (!active) return;
    const el = ref.current;
    if (el && typeof el.scrollIntoView === "function") {
      el.scrollIntoView({ behavior: "smooth", block: "nearest" });
    }
  }, [active]);
  return ref;
}

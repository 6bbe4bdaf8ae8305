import { useEffect, useRef } from "react";
import { scrollMotion } from "@/frame/motion";

/**
 * A reference whose element is scrolled into view, smoothly (at once under reduced motion) and as
 * little as needed, whenever `active` turns true (and at mount when it already is).
 */
export function useScrollIntoView<T extends HTMLElement = HTMLElement>(active: boolean) {
  const ref = useRef<T>(null);
  useEffect(() => {
    const element = ref.current;
    if (!active || !element || typeof element.scrollIntoView !== "function") return;
    element.scrollIntoView({ behavior: scrollMotion(), block: "nearest", inline: "nearest" });
  }, [active]);
  return ref;
}

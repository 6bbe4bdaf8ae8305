import { useLayoutEffect, useRef, useState } from "react";

/**
 * The factor that shrinks a stage of the monitor's logical width to the preview box behind the
 * returned ref, kept up to date as the box changes size.
 */
export function usePreviewScale(monitorWidth: number) {
  const ref = useRef<HTMLDivElement>(null);
  const [scale, setScale] = useState(1);
  useLayoutEffect(() => {
    const box = ref.current;
    if (!box || !(monitorWidth > 0)) return;
    const observer = new ResizeObserver((entries) => {
      const width = entries[entries.length - 1]?.contentRect.width ?? 0;
      if (width > 0) setScale(width / monitorWidth);
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, [monitorWidth]);
  return { ref, scale };
}

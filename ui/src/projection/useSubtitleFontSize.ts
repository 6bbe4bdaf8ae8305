import { useLayoutEffect, useRef, useState } from "react";
import { cssFontFamily, cssFontWeight } from "@/frame/fontMapping";
import { smallestFittedSize } from "./useTextFit";

export const subtitleStartSize = 66;
const subtitleStep = Math.max(0.5, subtitleStartSize * 0.03);

interface Measurer {
  box: HTMLDivElement;
  text: HTMLDivElement;
}

function makeMeasurer(): Measurer {
  const box = document.createElement("div");
  const text = document.createElement("div");
  Object.assign(box.style, {
    position: "absolute",
    left: "-9999px",
    top: "-9999px",
    visibility: "hidden",
    overflow: "hidden",
    display: "flex",
    flexDirection: "row",
    alignItems: "flex-end",
    justifyContent: "center",
    padding: "2%",
    boxSizing: "border-box",
  });
  box.setAttribute("aria-hidden", "true");
  Object.assign(text.style, { textAlign: "center", lineHeight: "1.3", whiteSpace: "nowrap" });
  box.appendChild(text);
  document.body.appendChild(box);
  return { box, text };
}

function overflows(box: HTMLElement): boolean {
  return box.scrollHeight > box.clientHeight || box.scrollWidth > box.clientWidth;
}

/**
 * One size at which every subtitle slide fits the box without wrapping, so subtitles keep their
 * size from slide to slide. Measures in one hidden box, reused for every slide and run.
 */
export function useSubtitleFontSize(
  slides: readonly string[],
  width: number,
  height: number,
  family?: string | null,
  weight?: string | null,
): number {
  const [size, setSize] = useState(subtitleStartSize);
  const measurer = useRef<Measurer | null>(null);

  useLayoutEffect(() => {
    if (slides.length === 0 || !(width > 0) || !(height > 0)) {
      setSize(subtitleStartSize);
      return;
    }
    measurer.current ??= makeMeasurer();
    const { box, text } = measurer.current;
    box.style.width = `${width}px`;
    box.style.height = `${height}px`;
    text.style.fontFamily = cssFontFamily(family) ?? "inherit";
    text.style.fontWeight = String(cssFontWeight(weight));
    let smallest = Infinity;
    for (const html of slides) {
      text.innerHTML = html;
      let current = subtitleStartSize;
      box.style.fontSize = `${current}px`;
      while (overflows(box) && current > smallestFittedSize) {
        current -= subtitleStep;
        box.style.fontSize = `${current}px`;
      }
      smallest = Math.min(smallest, current);
    }
    setSize(smallest);
  }, [slides, width, height, family, weight]);

  useLayoutEffect(
    () => () => {
      measurer.current?.box.remove();
      measurer.current = null;
    },
    [],
  );

  return size;
}

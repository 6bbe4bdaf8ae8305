import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { restoreMeasures, stubMeasure } from "@/test/layout";
import { useSubtitleFontSize } from "./useSubtitleFontSize";

// jsdom lays nothing out: the measuring box's content width is a function of its font size.
const boxWidth = 1000;
let pxPerFontPx: Record<string, number>;

function measure(el: HTMLElement): number {
  const size = parseFloat(el.style.fontSize);
  if (Number.isNaN(size)) return 0;
  const text = el.firstElementChild?.innerHTML ?? "";
  return size * (pxPerFontPx[text] ?? 1);
}

beforeEach(() => {
  pxPerFontPx = {};
  stubMeasure("scrollWidth", function () {
    return measure(this);
  });
  stubMeasure("clientWidth", function () {
    return this.style.width ? boxWidth : 0;
  });
  stubMeasure("scrollHeight", () => 0);
  stubMeasure("clientHeight", () => 0);
});

afterEach(restoreMeasures);

const measuringBoxes = () => [...document.body.children].filter((el) => el.getAttribute("aria-hidden") === "true");

describe("useSubtitleFontSize", () => {
  it.each([
    ["nothing to measure", [], 1000, 200, 66],
    ["a box of zero width", ["A"], 0, 200, 66],
    ["a box of zero height", ["A"], 1000, 0, 66],
    ["slides that all fit at 66", ["A", "B"], 1000, 200, 66],
  ])("%s gives %#", (_name, slides, width, height, expected) => {
    const { result } = renderHook(() => useSubtitleFontSize(slides, width, height, null, null));
    expect(result.current).toBe(expected);
  });

  it("gives every slide the size of the widest: fits at 31 px, not at 32.34 px → 30.36 px", () => {
    // 1000 px wide at 31.5 px: fits at 31, overflows at 32.34.
    pxPerFontPx = { "SANTO SANTO SANTO": 1000 / 31.5, AMÉM: 1 };
    const { result } = renderHook(() => useSubtitleFontSize(["AMÉM", "SANTO SANTO SANTO"], 1000, 200, "Inter", "bold"));
    expect(result.current).toBeCloseTo(66 - 18 * 1.98, 9);
  });

  it("ends at 6.6 px for a line that never fits", () => {
    pxPerFontPx = { LONGA: 1e6 };
    const { result } = renderHook(() => useSubtitleFontSize(["LONGA"], 1000, 200));
    expect(result.current).toBeCloseTo(6.6, 9);
  });

  it("measures in one hidden box, reused across runs, with the drawing's family and weight", () => {
    pxPerFontPx = { B: 1000 / 40 };
    const { result, rerender, unmount } = renderHook(
      ({ slides }) => useSubtitleFontSize(slides, 1000, 200, "Serif", "semibold"),
      { initialProps: { slides: ["A"] } },
    );
    expect(result.current).toBe(66);
    rerender({ slides: ["B"] });
    expect(result.current).toBeLessThan(40);
    expect(result.current).toBeGreaterThan(38);
    const boxes = measuringBoxes();
    expect(boxes).toHaveLength(1);
    const box = boxes[0] as HTMLElement;
    expect(box.style.left).toBe("-9999px");
    expect(box.style.width).toBe("1000px");
    const text = box.firstElementChild as HTMLElement;
    expect(text.style.fontFamily).toBe("serif");
    expect(text.style.fontWeight).toBe("600");
    expect(text.style.whiteSpace).toBe("nowrap");
    unmount();
    expect(measuringBoxes()).toHaveLength(0);
  });
});

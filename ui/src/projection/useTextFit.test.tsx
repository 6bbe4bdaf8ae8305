import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { restoreMeasures, stubMeasure } from "@/test/layout";
import { useTextFit } from "./useTextFit";

// jsdom lays nothing out: the box overflows above a threshold font size, and every size tried
// is recorded.
let limit: number;
let tried: number[];

beforeEach(() => {
  tried = [];
  stubMeasure("scrollHeight", function () {
    const size = parseFloat(this.style.fontSize);
    tried.push(size);
    return size > limit ? 200 : 100;
  });
  stubMeasure("clientHeight", () => 100);
});

afterEach(restoreMeasures);

function Box({ text, start }: { text: string; start: number | null }) {
  const { ref, adjustedSize } = useTextFit<HTMLDivElement>([text], start);
  return (
    <div ref={ref} data-testid="box" data-size={adjustedSize ?? ""}>
      {text}
    </div>
  );
}

function fit(start: number | null, overflowAbove: number) {
  limit = overflowAbove;
  const view = render(<Box text="A" start={start} />);
  const box = view.getByTestId("box");
  return { view, box, size: parseFloat(box.style.fontSize) };
}

describe("useTextFit", () => {
  it("keeps a start size that fits, exactly", () => {
    const { box, size } = fit(72.3, 100);
    expect(size).toBe(72.3);
    expect(box.dataset.size).toBe("72.3");
  });

  it("ends at the largest size tried that fits, within 0.5 px of the smallest that overflows", () => {
    const { box, size } = fit(72, 37.3);
    const overflowing = tried.filter((s) => s > 37.3);
    expect(size).toBeLessThanOrEqual(37.3);
    expect(Math.min(...overflowing) - size).toBeLessThanOrEqual(0.5);
    expect(box.dataset.size).toBe(String(size));
  });

  it.each([
    ["a text that overflows even at 8 px", 72, 2],
    ["a start of 5 px that overflows", 5, 2],
  ])("%s gets 8 px", (_name, start, overflowAbove) => {
    expect(fit(start, overflowAbove).size).toBe(8);
  });

  it.each([1e308, 5000, Number.MAX_VALUE])(
    "a start of %d px is searched from the box's height down, in a few layouts",
    (start) => {
      const { size } = fit(start, 37.3);
      expect(Math.max(...tried)).toBeLessThanOrEqual(100);
      expect(tried.length).toBeLessThanOrEqual(16);
      expect(size).toBeLessThanOrEqual(37.3);
      expect(size).toBeGreaterThan(36.5);
    },
  );

  it("fits again when a dependency changes, not otherwise", () => {
    const { view } = fit(72, 40);
    const runs = tried.length;
    view.rerender(<Box text="A" start={72} />);
    expect(tried.length).toBe(runs);
    limit = 20;
    view.rerender(<Box text="B" start={72} />);
    expect(parseFloat(view.getByTestId("box").style.fontSize)).toBeLessThanOrEqual(20);
  });
});

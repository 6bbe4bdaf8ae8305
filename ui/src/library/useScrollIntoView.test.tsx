import { render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useScrollIntoView } from "./useScrollIntoView";

function Row({ active }: { active: boolean }) {
  const ref = useScrollIntoView<HTMLDivElement>(active);
  return <div ref={ref}>linha</div>;
}

describe("useScrollIntoView", () => {
  const scroll = vi.fn();
  Element.prototype.scrollIntoView = scroll;
  afterEach(() => scroll.mockClear());

  it("scrolls at mount when active, and each time it turns active, to the nearest edge", () => {
    const { rerender } = render(<Row active />);
    expect(scroll).toHaveBeenCalledTimes(1);
    expect(scroll).toHaveBeenCalledWith({ behavior: "smooth", block: "nearest", inline: "nearest" });
    rerender(<Row active />);
    rerender(<Row active={false} />);
    expect(scroll).toHaveBeenCalledTimes(1);
    rerender(<Row active />);
    expect(scroll).toHaveBeenCalledTimes(2);
  });

  it("leaves an inactive element, and one that cannot scroll itself, alone", () => {
    render(<Row active={false} />);
    expect(scroll).not.toHaveBeenCalled();
    Element.prototype.scrollIntoView = undefined as unknown as Element["scrollIntoView"];
    try {
      expect(() => render(<Row active />)).not.toThrow();
    } finally {
      Element.prototype.scrollIntoView = scroll;
    }
  });
});

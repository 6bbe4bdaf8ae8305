import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AreaPreview } from "./AreaPreview";
import { AreaSelector } from "./AreaSelector";
import { clampArea, confirmedArea, hitTestArea, moveArea, resizeArea, roundArea, typedArea } from "./areaMath";

const area = (top: number, left: number, width: number, height: number) => ({
  top,
  left,
  width,
  height,
});

describe("area arithmetic", () => {
  it.each([
    ["left edge +40 stops one short of the right edge", "resize-left", area(0, 20, 30, 50), 40, 0, area(0, 49, 1, 50)],
    ["left edge −30 stops at 0", "resize-left", area(0, 20, 30, 50), -30, 0, area(0, 0, 50, 50)],
    ["right edge past 100", "resize-right", area(0, 20, 30, 50), 90, 0, area(0, 20, 80, 50)],
    ["right edge below the minimum", "resize-right", area(0, 20, 30, 50), -40, 0, area(0, 20, 1, 50)],
    ["top edge past the bottom", "resize-top", area(10, 0, 50, 20), 0, 50, area(29, 0, 50, 1)],
    ["bottom edge past 100", "resize-bottom", area(10, 0, 50, 20), 0, 95, area(10, 0, 50, 90)],
    ["left edge where the limits cross", "resize-left", area(0, 0, 0.5, 10), 10, 0, area(0, 0, 0.5, 10)],
  ] as const)("%s", (_label, mode, from, dx, dy, expected) => {
    expect(resizeArea(from, mode, dx, dy)).toEqual(expected);
  });

  it.each([
    ["a full-width area sideways", area(0, 0, 100, 20), 30, 0, area(0, 0, 100, 20)],
    ["a 20 × 20 area at 70 / 70 by +50 / +50", area(70, 70, 20, 20), 50, 50, area(80, 80, 20, 20)],
    ["an area back past the origin", area(10, 10, 20, 20), -50, -50, area(0, 0, 20, 20)],
  ])("moves %s", (_label, from, dx, dy, expected) => {
    expect(moveArea(from, dx, dy)).toEqual(expected);
  });

  it.each([
    [33.3333, 33.33],
    [12.345, 12.35],
    [1.005, 1],
    [99.995, 100],
  ])("rounds %s to %s", (v, r) => {
    expect(roundArea(area(v, v, v, v))).toEqual(area(r, r, r, r));
  });

  it.each([
    ["a corner within the band of both edges", { x: 20.5, y: 10.5 }, "resize-left"],
    ["inside near the right edge", { x: 49.6, y: 20 }, "resize-right"],
    ["just above the top edge", { x: 30, y: 9 }, "resize-top"],
    ["on the bottom edge", { x: 30, y: 30 }, "resize-bottom"],
    ["the middle", { x: 35, y: 20 }, "move"],
    ["outside", { x: 60, y: 60 }, null],
  ])("hit-tests %s", (_label, p, mode) => {
    expect(hitTestArea(p, area(10, 20, 30, 20), 1, 2)).toBe(mode);
  });

  // A typed value stands, limited to 0 … 100; the other value of its pair yields to the screen.
  it.each([
    ["width 150", area(0, 0, 50, 15), "width", 150, area(0, 0, 100, 15)],
    ["width −5", area(0, 10, 50, 15), "width", -5, area(0, 10, 0, 15)],
    ["a fraction, unrounded", area(0, 0, 50, 15), "left", 12.345, area(0, 12.345, 50, 15)],
    ["top 55 over height 100", area(0, 0, 100, 100), "top", 55, area(55, 0, 100, 45)],
    ["top 100", area(0, 0, 100, 100), "top", 100, area(100, 0, 100, 0)],
    ["height 100 under top 55", area(55, 0, 100, 45), "height", 100, area(0, 0, 100, 100)],
    ["height 60 under top 30", area(30, 0, 100, 45), "height", 60, area(30, 0, 100, 60)],
    ["left 70 beside width 50", area(0, 10, 50, 15), "left", 70, area(0, 70, 30, 15)],
    ["width 100 beside left 10", area(0, 10, 50, 15), "width", 100, area(0, 0, 100, 15)],
    ["a value that fits changes nothing else", area(10, 10, 50, 50), "top", 20, area(20, 10, 50, 50)],
  ] as const)("types %s", (_label, start, key, value, expected) => {
    expect(typedArea(start, key, value)).toEqual(expected);
  });

  it.each([
    ["a small area", area(5, 5, 0, 0.5), area(5, 5, 1, 1)],
    ["top 100, height 0", area(100, 0, 100, 0), area(99, 0, 100, 1)],
    ["left 100, width 0", area(0, 100, 0, 15), area(0, 99, 1, 15)],
    ["an area that fits", area(33.33, 12.35, 54.32, 66.67), area(33.33, 12.35, 54.32, 66.67)],
  ])("confirms %s on the screen, at least 1 wide and high", (_label, typed, handed) => {
    expect(confirmedArea(typed)).toEqual(handed);
  });

  it.each([
    ["top 60, height 100", area(60, 0, 100, 100), area(60, 0, 100, 40)],
    ["left 30, width 90", area(0, 30, 90, 15), area(0, 30, 70, 15)],
    ["negative and oversized", area(-10, -5, 150, -3), area(0, 0, 100, 0)],
    ["past the far edge", area(120, 0, 100, 10), area(100, 0, 100, 0)],
    ["an area that fits, kept exactly", area(0.1, 0.2, 99.7, 99.9), area(0.1, 0.2, 99.7, 99.9)],
  ])("clamps %s to the screen", (_label, stored, drawn) => {
    expect(clampArea(stored)).toEqual(drawn);
  });
});

// A 1000 × 500 surface at the origin: 8 px is 0.8 % across and 1.6 % down.
function surface() {
  const el = screen.getByTestId("area-surface");
  el.getBoundingClientRect = () =>
    ({ left: 0, top: 0, width: 1000, height: 500, right: 1000, bottom: 500, x: 0, y: 0 }) as DOMRect;
  return el;
}

function dragOn(el: HTMLElement, from: [number, number], to: [number, number]) {
  const at = ([x, y]: [number, number]) => ({ clientX: x * 10, clientY: y * 5 });
  fireEvent.mouseDown(el, at(from));
  fireEvent.mouseMove(el, at(to));
  fireEvent.mouseUp(el, at(to));
}

const values = () =>
  ["top", "left", "width", "height"].map((k) =>
    Number((document.getElementById(`area-${k}`) as HTMLInputElement).value),
  );

function renderSelector(initialArea?: ReturnType<typeof area>) {
  const onSelect = vi.fn();
  const onCancel = vi.fn();
  render(
    <AreaSelector
      backgroundSrc="/backgrounds/bg-song.png"
      initialArea={initialArea}
      onSelect={onSelect}
      onCancel={onCancel}
    />,
  );
  return { onSelect, onCancel, el: surface() };
}

afterEach(() => vi.restoreAllMocks());

describe("AreaSelector", () => {
  it("opens focused with the current area tagged and its numbers", () => {
    renderSelector(area(0, 0, 100, 15));
    const dialog = screen.getByRole("dialog", { name: "Seletor de área de projeção" });
    expect(dialog).toHaveFocus();
    expect(screen.getByText("Atual")).toBeInTheDocument();
    expect(values()).toEqual([0, 0, 100, 15]);
    expect(
      screen.getByText("Selecione a área arrastando na tela e clique em Confirmar • ESC para cancelar"),
    ).toBeInTheDocument();
    expect(screen.queryByTestId("area-selection")).not.toBeInTheDocument();
  });

  it.each([
    ["a click without a move", [50, 50], [50, 50], [0, 0, 100, 15]],
    ["a drawing narrower than 1 %", [10, 40], [10.5, 80], [0, 0, 100, 15]],
    ["a drawing from (10, 40) to (60, 70)", [10, 40], [60, 70], [40, 10, 50, 30]],
    ["a drawing upwards and leftwards", [60, 70], [10, 40], [40, 10, 50, 30]],
    ["a drag of the bottom edge", [50, 15], [50, 33.33333], [0, 0, 100, 33.33]],
    ["a press 6 px outside the left edge of a narrower area", [0, 0], [0, 0], [0, 0, 100, 15]],
  ] as const)("%s", (_label, from, to, expected) => {
    const { el } = renderSelector(area(0, 0, 100, 15));
    dragOn(el, [...from], [...to]);
    expect(values()).toEqual(expected);
  });

  it("grabs an edge 6 px outside it and draws 10 px outside it", () => {
    const { el } = renderSelector(area(20, 20, 30, 30));
    // 6 px left of x = 20 % is 19.4 %.
    dragOn(el, [19.4, 30], [9.4, 30]);
    expect(values()).toEqual([20, 10, 40, 30]);
    // 10 px left of the new left edge (10 %) is 9 %: a new rectangle.
    dragOn(el, [9, 60], [30, 80]);
    expect(values()).toEqual([60, 9, 21, 20]);
  });

  it("with no initial area every press draws, and the first edit counts from there on", () => {
    const { el } = renderSelector();
    expect(values()).toEqual([0, 0, 100, 100]);
    dragOn(el, [50, 50], [60, 70]);
    expect(values()).toEqual([50, 50, 10, 20]);
    // Now the working area is hit: a move.
    dragOn(el, [55, 60], [65, 50]);
    expect(values()).toEqual([40, 60, 10, 20]);
  });

  it("shows the drag live without rounding and hides the current area meanwhile", () => {
    const { el } = renderSelector(area(0, 0, 100, 15));
    fireEvent.mouseDown(el, { clientX: 100, clientY: 200 });
    fireEvent.mouseMove(el, { clientX: 333.333, clientY: 260 });
    expect(screen.queryByText("Atual")).not.toBeInTheDocument();
    const live = screen.getByTestId("area-selection");
    expect(live.style.width).toBe("23.3333%");
    // Leaving the surface does not end the drag.
    fireEvent.mouseLeave(el);
    fireEvent.mouseUp(el, { clientX: 600, clientY: 350 });
    expect(values()).toEqual([40, 10, 50, 30]);
  });

  it("limits typed values, lets a field stand empty and hands over at least 1", async () => {
    const user = userEvent.setup();
    const { onSelect } = renderSelector(area(0, 0, 100, 15));
    const width = document.getElementById("area-width") as HTMLInputElement;
    fireEvent.change(width, { target: { value: "150" } });
    expect(width.value).toBe("100");
    fireEvent.change(width, { target: { value: "-5" } });
    expect(width.value).toBe("0");
    const top = document.getElementById("area-top") as HTMLInputElement;
    fireEvent.change(top, { target: { value: "" } });
    expect(top.value).toBe("");
    fireEvent.blur(top);
    expect(values()).toEqual([0, 0, 0, 15]);
    await user.click(screen.getByRole("button", { name: "Confirmar" }));
    expect(onSelect).toHaveBeenCalledWith(area(0, 0, 1, 15));
  });

  it("keeps typed values on the screen while typing and when confirmed", async () => {
    const user = userEvent.setup();
    const { onSelect } = renderSelector(area(0, 0, 100, 100));
    const top = document.getElementById("area-top") as HTMLInputElement;
    await user.tripleClick(top);
    await user.keyboard("55");
    expect(values()).toEqual([55, 0, 100, 45]);
    await user.tripleClick(document.getElementById("area-left")!);
    await user.keyboard("100");
    expect(values()).toEqual([55, 100, 0, 45]);
    await user.click(screen.getByRole("button", { name: "Confirmar" }));
    expect(onSelect).toHaveBeenCalledWith(area(55, 99, 1, 45));
  });

  it("shows and hands over a stored area that passes the screen as the part on it", async () => {
    const user = userEvent.setup();
    const { onSelect } = renderSelector(area(60, 0, 100, 100));
    expect(values()).toEqual([60, 0, 100, 40]);
    expect(screen.getByTestId("area-initial").style.height).toBe("40%");
    await user.click(screen.getByRole("button", { name: "Confirmar" }));
    expect(onSelect).toHaveBeenCalledWith(area(60, 0, 100, 40));
  });

  it("keeps presses in the number panel away from the surface", () => {
    const { el } = renderSelector(area(0, 0, 100, 15));
    const panel = screen.getByRole("button", { name: "Confirmar" }).parentElement!;
    fireEvent.mouseDown(panel, { clientX: 900, clientY: 100 });
    fireEvent.mouseUp(el, { clientX: 100, clientY: 450 });
    expect(values()).toEqual([0, 0, 100, 15]);
  });

  it("hands over the initial area when confirmed unchanged, and cancels on Escape", async () => {
    const user = userEvent.setup();
    const { onSelect, onCancel } = renderSelector(area(11, 0, 100, 89));
    await user.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onSelect).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Confirmar" }));
    expect(onSelect).toHaveBeenCalledWith(area(11, 0, 100, 89));
  });

  it("listens to Escape only while open", async () => {
    const user = userEvent.setup();
    const onCancel = vi.fn();
    const { unmount } = render(<AreaSelector backgroundSrc="x.png" onSelect={() => {}} onCancel={onCancel} />);
    unmount();
    await user.keyboard("{Escape}");
    expect(onCancel).not.toHaveBeenCalled();
  });

  it.each([
    [[5, 5], "ew-resize"],
    [[50, 15], "ns-resize"],
    [[50, 5], "grab"],
    [[50, 60], "crosshair"],
  ] as const)("shows the cursor for a hover at %j as %s", ([x, y], cursor) => {
    const { el } = renderSelector(area(0, 5, 90, 15));
    fireEvent.mouseMove(el, { clientX: x * 10, clientY: y * 5 });
    expect(el.style.cursor).toBe(cursor);
  });
});

describe("AreaPreview", () => {
  it.each([
    [undefined, "16 / 9"],
    ["", "16 / 9"],
    ["1920 / 1080", "1920 / 1080"],
  ])("with the ratio %j uses %s", (ratio, expected) => {
    render(<AreaPreview backgroundSrc="/b.png" area={area(10, 5, 80, 20)} label="Título" aspectRatio={ratio} />);
    expect(screen.getByTestId("area-preview").style.aspectRatio).toBe(expected);
    expect(screen.getByAltText("Pré-visualização: Título")).toBeInTheDocument();
  });
});

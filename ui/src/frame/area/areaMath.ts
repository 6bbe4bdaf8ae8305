import type { AreaRect } from "../settings";

/** Smallest width and height of an area, in percent. */
export const minAreaPercent = 1;
/** Width in screen pixels of the band on each side of an edge that grabs it. */
export const edgeTolerancePx = 8;

export type ResizeMode = "resize-left" | "resize-right" | "resize-top" | "resize-bottom";
export type DragMode = "draw" | "move" | ResizeMode;

export interface Point {
  x: number;
  y: number;
}

const clamp = (v: number, min: number, max: number) => Math.min(Math.max(v, min), max);

/** The pointer in percent of `box`, each coordinate limited to 0 … 100. */
export function pointInBox(clientX: number, clientY: number, box: DOMRect): Point {
  const along = (p: number, start: number, extent: number) =>
    extent > 0 ? clamp(((p - start) / extent) * 100, 0, 100) : 0;
  return { x: along(clientX, box.left, box.width), y: along(clientY, box.top, box.height) };
}

/** The edge band in percent for a surface of `extent` pixels; 0 without extent. */
export function tolerancePercent(extent: number): number {
  return extent > 0 ? (edgeTolerancePx / extent) * 100 : 0;
}

/** What a press at `p` would do to `a`; the left and right edges win at a corner. */
export function hitTestArea(p: Point, a: AreaRect, tx: number, ty: number): DragMode | null {
  const inVerticalBand = a.top - ty <= p.y && p.y <= a.top + a.height + ty;
  const inHorizontalBand = a.left - tx <= p.x && p.x <= a.left + a.width + tx;
  if (inVerticalBand && Math.abs(p.x - a.left) <= tx) return "resize-left";
  if (inVerticalBand && Math.abs(p.x - (a.left + a.width)) <= tx) return "resize-right";
  if (inHorizontalBand && Math.abs(p.y - a.top) <= ty) return "resize-top";
  if (inHorizontalBand && Math.abs(p.y - (a.top + a.height)) <= ty) return "resize-bottom";
  if (a.left <= p.x && p.x <= a.left + a.width && a.top <= p.y && p.y <= a.top + a.height) {
    return "move";
  }
  return null;
}

export function moveArea(area: AreaRect, dx: number, dy: number): AreaRect {
  return {
    ...area,
    left: clamp(area.left + dx, 0, Math.max(0, 100 - area.width)),
    top: clamp(area.top + dy, 0, Math.max(0, 100 - area.height)),
  };
}

// The lower limit wins where the limits cross.
const limit = (v: number, min: number, max: number) => Math.max(min, Math.min(v, max));

export function resizeArea(area: AreaRect, mode: ResizeMode, dx: number, dy: number): AreaRect {
  switch (mode) {
    case "resize-left": {
      const right = area.left + area.width;
      const left = limit(area.left + dx, 0, right - minAreaPercent);
      return { ...area, left, width: right - left };
    }
    case "resize-right":
      return { ...area, width: limit(area.width + dx, minAreaPercent, 100 - area.left) };
    case "resize-top": {
      const bottom = area.top + area.height;
      const top = limit(area.top + dy, 0, bottom - minAreaPercent);
      return { ...area, top, height: bottom - top };
    }
    case "resize-bottom":
      return { ...area, height: limit(area.height + dy, minAreaPercent, 100 - area.top) };
  }
}

/** The rectangle spanned by two points. */
export function spanArea(a: Point, b: Point): AreaRect {
  return {
    top: Math.min(a.y, b.y),
    left: Math.min(a.x, b.x),
    width: Math.abs(a.x - b.x),
    height: Math.abs(a.y - b.y),
  };
}

/** Two decimals, halves upwards, in binary floating point (1.005 gives 1). */
export function roundArea(area: AreaRect): AreaRect {
  const r = (v: number) => Math.round(v * 100) / 100;
  return { top: r(area.top), left: r(area.left), width: r(area.width), height: r(area.height) };
}

/** The area a drag from `start` to `current` gives, unrounded; null when a drawing is too small. */
export function dragResult(mode: DragMode, startArea: AreaRect, start: Point, current: Point): AreaRect {
  const dx = current.x - start.x;
  const dy = current.y - start.y;
  if (mode === "draw") return spanArea(start, current);
  if (mode === "move") return moveArea(startArea, dx, dy);
  return resizeArea(startArea, mode, dx, dy);
}

// A size that would carry its edge past the screen's end shrinks to the room left; an area that
// already fits keeps its numbers exactly.
const sizeWithin = (position: number, size: number) => (position + size <= 100 ? Math.max(0, size) : 100 - position);

/** The part of an area that lies on the screen: each edge kept within 0 … 100. */
export function clampArea(area: AreaRect): AreaRect {
  const top = clamp(area.top, 0, 100);
  const left = clamp(area.left, 0, 100);
  return { top, left, width: sizeWithin(left, area.width), height: sizeWithin(top, area.height) };
}

/**
 * A typed value put into the area, limited to 0 … 100; the other value of its pair (top and
 * height, left and width) yields, so that the area stays on the screen.
 */
export function typedArea(area: AreaRect, key: keyof AreaRect, typed: number): AreaRect {
  const value = clamp(typed, 0, 100);
  const next = { ...area, [key]: value };
  switch (key) {
    case "top":
      return { ...next, height: sizeWithin(value, area.height) };
    case "left":
      return { ...next, width: sizeWithin(value, area.width) };
    case "width":
      return { ...next, left: Math.min(area.left, 100 - value) };
    case "height":
      return { ...next, top: Math.min(area.top, 100 - value) };
  }
}

/** What "Confirmar" hands over: width and height raised to the minimum, the whole area on the screen. */
export function confirmedArea(area: AreaRect): AreaRect {
  const width = clamp(area.width, minAreaPercent, 100);
  const height = clamp(area.height, minAreaPercent, 100);
  return {
    top: clamp(area.top, 0, 100 - height),
    left: clamp(area.left, 0, 100 - width),
    width,
    height,
  };
}

export const dragCursor: Record<DragMode, string> = {
  draw: "crosshair",
  move: "grab",
  "resize-left": "ew-resize",
  "resize-right": "ew-resize",
  "resize-top": "ns-resize",
  "resize-bottom": "ns-resize",
};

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
export function dragResult(
  mode: DragMode,
  startArea: AreaRect,
  start: Point,
  current: Point,
): AreaRect {
  const dx = current.x - start.x;
  const dy = current.y - start.y;
  if (mode === "draw") return spanArea(start, current);
  if (mode === "move") return moveArea(startArea, dx, dy);
  return resizeArea(startArea, mode, dx, dy);
}

/** A typed value: null when it is no number (the field keeps its value), else limited to 0 … 100. */
export function typedPercent(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isNaN(value) ? null : clamp(value, 0, 100);
}

/** What "Confirmar" hands over: width and height raised to the minimum. */
export function confirmedArea(area: AreaRect): AreaRect {
  return {
    ...area,
    width: Math.max(area.width, minAreaPercent),
    height: Math.max(area.height, minAreaPercent),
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

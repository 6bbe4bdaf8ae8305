// The window manager's frame around a window: whether the whole window, title bar and bottom
// edge included, is on a monitor.
import { execFileSync } from 'node:child_process';

// { left, right, top, bottom } in pixels (zeros when the window manager gives none).
export function frameExtents(id) {
  const out = execFileSync('xprop', ['-id', id, '_NET_FRAME_EXTENTS'], { encoding: 'utf8' });
  const m = /=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/.exec(out);
  if (!m) return { left: 0, right: 0, top: 0, bottom: 0 };
  const [left, right, top, bottom] = m.slice(1).map(Number);
  return { left, right, top, bottom };
}

// The outer rectangle of a window from listWindows (whose x, y, width, height are its content's).
export function outerRect(win) {
  const e = frameExtents(win.id);
  return {
    x: win.x - e.left,
    y: win.y - e.top,
    width: win.width + e.left + e.right,
    height: win.height + e.top + e.bottom,
  };
}

export function inside(rect, area) {
  return (
    rect.x >= area.x &&
    rect.y >= area.y &&
    rect.x + rect.width <= area.x + area.width &&
    rect.y + rect.height <= area.y + area.height
  );
}

// The main window's content on DUMMY0 (1280 × 720, no panel) once fitted: as wide as asked
// (1200), as high as the monitor less the frame.
export function fittedMainSize(win) {
  const e = frameExtents(win.id);
  return [1200, 720 - e.top - e.bottom];
}

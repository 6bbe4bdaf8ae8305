// X11 facts the window manager's own lists leave out: windows found by name whether mapped or
// not, their place as xdotool reports it, closing by id, the program's web processes, and
// switching a monitor's output off and on.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { appBinary, descendants } from './app.mjs';
import { x11Tool as run } from './desktop.mjs';

const hex = (decimal) => `0x${Number(decimal).toString(16).padStart(8, '0')}`;

// Ids ('0x…') of the windows whose name matches the regular expression (text), mapped or not.
export function windowIdsByName(pattern) {
  const out = run('xdotool', ['search', '--name', pattern], { allowFail: true }) ?? '';
  return out
    .split('\n')
    .filter((l) => /^\d+$/.test(l.trim()))
    .map((l) => hex(l.trim()));
}

// The projection window's id, or null when there is none.
export function projectionWindowId() {
  const ids = windowIdsByName('^Cantrela\\.app — Projeção$');
  return ids.length ? ids[ids.length - 1] : null;
}

// The window that holds the keyboard focus (X's own, whether a window manager manages the window
// or not): { id, title }, or null.
export function focusedWindow() {
  const id = run('xdotool', ['getwindowfocus'], { allowFail: true })?.trim();
  if (!id || !/^\d+$/.test(id)) return null;
  const title = run('xdotool', ['getwindowname', id], { allowFail: true })?.replace(/\n$/, '') ?? '';
  return { id: hex(id), title };
}

// The child of the root that holds the window (itself, or the window manager's frame around it).
function topLevelOf(id) {
  let current = id;
  for (let i = 0; i < 10; i++) {
    const out = run('xwininfo', ['-id', current, '-tree'], { allowFail: true });
    if (!out) return null;
    const root = /Root window id: (0x[0-9a-f]+)/.exec(out)?.[1];
    const parent = /Parent window id: (0x[0-9a-f]+)/.exec(out)?.[1];
    if (!parent || Number(parent) === Number(root)) return current;
    current = parent;
  }
  return null;
}

// Whether the window `upper` stands above the window `lower` in the X stacking order (their
// frames, where a window manager frames them).
export function stackedAbove(upper, lower) {
  const a = topLevelOf(upper);
  const b = topLevelOf(lower);
  if (!a || !b) return false;
  // xwininfo lists the root's children from the top of the stack down.
  const order = [...(run('xwininfo', ['-root', '-children']) ?? '').matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) =>
    Number(m[1]),
  );
  const ia = order.indexOf(Number(a));
  const ib = order.indexOf(Number(b));
  return ia >= 0 && ib >= 0 && ia < ib;
}

// Place as xdotool tells it: "Position 1280,0 … Geometry 1920x1080" → { x, y, width, height }.
export function xdotoolGeometry(id) {
  const out = run('xdotool', ['getwindowgeometry', id], { allowFail: true });
  if (!out) return null;
  const pos = /Position:\s+(-?\d+),(-?\d+)/.exec(out);
  const geo = /Geometry:\s+(\d+)x(\d+)/.exec(out);
  return pos && geo ? { x: Number(pos[1]), y: Number(pos[2]), width: Number(geo[1]), height: Number(geo[2]) } : null;
}

// Asks the window to close as a close button does, by its own protocol: the projection window is
// one no window manager manages, so none could be asked.
export function closeWindowById(id) {
  execFileSync(join(dirname(appBinary()), 'cantrela-close-window'), [id], { stdio: 'ignore', timeout: 60_000 });
}

function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return null;
  }
}

// The WebKit web processes the program started (comm is cut to 15 characters).
export function webProcesses(pid) {
  return descendants(pid).filter((p) => commandOf(p)?.startsWith('WebKitWebProces'));
}

// Switches a dummy output off, or back on at its mode and place.
export function outputOff(name) {
  run('xrandr', ['--output', name, '--off']);
}
export function outputOn(name, mode, x, y) {
  run('xrandr', ['--output', name, '--mode', mode, '--pos', `${x}x${y}`]);
}

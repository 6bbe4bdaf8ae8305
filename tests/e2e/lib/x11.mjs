// X11 facts the window manager's own lists leave out: windows found by name whether mapped or
// not, their place as xdotool reports it, closing by id, the program's web processes, and
// switching a monitor's output off and on.
import { readFileSync } from 'node:fs';
import { descendants } from './app.mjs';
import { x11Tool as run } from './desktop.mjs';

const hex = (decimal) => `0x${Number(decimal).toString(16).padStart(8, '0')}`;

// Ids ('0x…') of the windows whose name matches the regular expression (text), mapped or not.
export function windowIdsByName(pattern) {
  const out = run('xdotool', ['search', '--name', pattern], { allowFail: true }) ?? '';
  return out.split('\n').filter((l) => /^\d+$/.test(l.trim())).map((l) => hex(l.trim()));
}

// The projection window's id, or null when there is none.
export function projectionWindowId() {
  const ids = windowIdsByName('^Cantrela\\.app — Projeção$');
  return ids.length ? ids[ids.length - 1] : null;
}

// Place as xdotool tells it: "Position 1280,0 … Geometry 1920x1080" → { x, y, width, height }.
export function xdotoolGeometry(id) {
  const out = run('xdotool', ['getwindowgeometry', id], { allowFail: true });
  if (!out) return null;
  const pos = /Position:\s+(-?\d+),(-?\d+)/.exec(out);
  const geo = /Geometry:\s+(\d+)x(\d+)/.exec(out);
  return pos && geo ? { x: Number(pos[1]), y: Number(pos[2]), width: Number(geo[1]), height: Number(geo[2]) } : null;
}

// Asks the window manager to close the window (as Alt+F4).
export function closeWindowById(id) {
  run('wmctrl', ['-i', '-c', id]);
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

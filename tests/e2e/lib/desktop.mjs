// What the user sees on the X display: monitors, top-level windows, focus,
// keys and screenshots, through the standard X tools.
import { execFileSync } from 'node:child_process';
import { waitFor } from './webdriver.mjs';

// UTF-8 locale so that window titles with accents come through intact.
function x(cmd, args, { allowFail = false } = {}) {
  try {
    return execFileSync(cmd, args, {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, LC_ALL: 'C.UTF-8' },
      timeout: 60_000, // one call of a tool: only a hang takes this long
    });
  } catch (e) {
    if (allowFail) return null;
    throw new Error(`${cmd} ${args.join(' ')} failed: ${e.stderr || e.message}`, { cause: e });
  }
}

// Monitors as RandR lists them: [{ index, name, primary, x, y, width, height }].
export function monitors() {
  const out = x('xrandr', ['--listmonitors']);
  const list = [];
  for (const line of out.split('\n')) {
    // " 1: +DUMMY1 1920/508x1080/286+1280+0  DUMMY1"
    const m = /^\s*(\d+):\s+\+(\*?)(\S+)\s+(\d+)\/\d+x(\d+)\/\d+\+(-?\d+)\+(-?\d+)/.exec(line);
    if (m) {
      list.push({
        index: Number(m[1]),
        primary: m[2] === '*',
        name: m[3],
        width: Number(m[4]),
        height: Number(m[5]),
        x: Number(m[6]),
        y: Number(m[7]),
      });
    }
  }
  return list;
}

// Window manager state of a window, e.g. ['FULLSCREEN', 'ABOVE'].
export function windowState(id) {
  const out = x('xprop', ['-id', id, '_NET_WM_STATE'], { allowFail: true }) ?? '';
  return [...out.matchAll(/_NET_WM_STATE_(\w+)/g)].map((m) => m[1]);
}

// Absolute geometry of a window's client area.
export function windowGeometry(id) {
  const out = x('xwininfo', ['-id', id], { allowFail: true });
  if (!out) return null;
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)?.[1]);
  return {
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
    mapped: /Map State:\s+IsViewable/.test(out),
  };
}

// Top-level windows managed by the window manager, oldest first:
// [{ id, pid, title, x, y, width, height, mapped, state }]. `pid` filters.
export function listWindows({ pid } = {}) {
  // A window that closes while wmctrl reads the list makes it fail (BadWindow): read it again.
  let out = null;
  for (let i = 0; i < 5 && out === null; i++) out = x('wmctrl', ['-lp'], { allowFail: i < 4 });
  const list = [];
  for (const line of out.split('\n')) {
    // "0x01a00003  0 12345  host Title with spaces"
    const m = /^(0x[0-9a-f]+)\s+(-?\d+)\s+(\d+)\s+\S+\s?(.*)$/.exec(line);
    if (!m) continue;
    const w = { id: m[1], pid: Number(m[3]), title: m[4] };
    if (pid !== undefined && w.pid !== pid) continue;
    const geometry = windowGeometry(w.id);
    if (!geometry) continue; // closed meanwhile
    list.push({ ...w, ...geometry, state: windowState(w.id) });
  }
  return list;
}

// The window that has the focus ({ id, title }), or null.
export function activeWindow() {
  const id = x('xdotool', ['getactivewindow'], { allowFail: true })?.trim();
  if (!id) return null;
  const title = x('xdotool', ['getwindowname', id], { allowFail: true })?.replace(/\n$/, '') ?? '';
  return { id: `0x${Number(id).toString(16).padStart(8, '0')}`, title };
}

export function activeWindowTitle() {
  return activeWindow()?.title ?? null;
}

// Asks the window manager to close the window with exactly this title, as
// Alt+F4 would (the app gets a delete event and may refuse).
export function closeWindow(title) {
  x('wmctrl', ['-F', '-c', title]);
}

// Gives the focus to the window with exactly this title.
export function activateWindow(title) {
  x('wmctrl', ['-F', '-a', title]);
}

// Real key presses to the focused window, in xdotool names: 'Escape', 'ctrl+q'.
export function pressKeys(...keys) {
  x('xdotool', ['key', '--clearmodifiers', ...keys]);
}

// The whole X screen (both monitors) as a PNG file.
export function rootScreenshot(file) {
  x('import', ['-window', 'root', file]);
}

// The share of light pixels (grey level above one half) inside `rect` of a screenshot.
export function lightShare(file, rect) {
  const out = execFileSync(
    'convert',
    [
      file,
      '-crop',
      `${rect.width}x${rect.height}+${rect.x}+${rect.y}`,
      '+repage',
      '-colorspace',
      'Gray',
      '-threshold',
      '50%',
      '-format',
      '%[fx:mean]',
      'info:',
    ],
    { encoding: 'utf8' },
  );
  return Number(out);
}

// Waits for a top-level window whose title equals `title` (or for which the
// predicate holds) and returns it.
export function waitForWindow(titleOrPredicate, { pid, timeout, interval = 100 } = {}) {
  const match = typeof titleOrPredicate === 'function' ? titleOrPredicate : (w) => w.title === titleOrPredicate;
  return waitFor(() => listWindows({ pid }).find(match), {
    timeout,
    interval,
    message:
      typeof titleOrPredicate === 'function' ? `window ${titleOrPredicate}` : `window titled "${titleOrPredicate}"`,
  });
}

// The X tools' runner, for further helpers (lib/x11.mjs).
export { x as x11Tool };

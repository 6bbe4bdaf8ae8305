// What the program puts on the screens: its windows over them, nothing of it over the operator's
// screen for a while, and a corner of a monitor watched a few milliseconds apart.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { appBinary, listWindows, windowGeometry } from './app.mjs';
import { waitFor } from './webdriver.mjs';
import { projectionWindowId } from './x11.mjs';

const projectionMapped = () => {
  const id = projectionWindowId();
  return id !== null && windowGeometry(id)?.mapped === true;
};

// The program's windows mapped over the screen: those a window manager holds full screen or above
// the others, and the projection window (which no window manager manages) whenever it is mapped.
export const overTheScreen = (app) => [
  ...listWindows({ pid: app.pid }).filter(
    (w) => w.mapped && (w.state.includes('FULLSCREEN') || w.state.includes('ABOVE')),
  ),
  ...(projectionMapped() ? [{ id: projectionWindowId(), title: 'Cantrela.app — Projeção', state: ['MAPPED'] }] : []),
];

// Once nothing of the program is over the screen, nothing comes back for `ms`, and no projection
// window is mapped at the end.
export async function nothingOverTheScreenFor(app, ms) {
  await waitFor(() => overTheScreen(app).length === 0, { message: 'no window of the program over the screen' });
  for (let waited = 0; waited < ms; waited += 250) {
    assert.deepEqual(
      overTheScreen(app).map((w) => `${w.title} ${w.state}`),
      [],
      'nothing comes back over the screen',
    );
    await sleep(250);
  }
  assert.ok(app.running());
}

// Whether two 'rrggbb' colours are the same within 6 on each channel (as the watcher reads them).
export function sameColour(a, b) {
  if (!/^[0-9a-f]{6}$/.test(a ?? '') || !/^[0-9a-f]{6}$/.test(b ?? '')) return a === b;
  return [0, 2, 4].every((i) => Math.abs(parseInt(a.slice(i, i + 2), 16) - parseInt(b.slice(i, i + 2), 16)) <= 6);
}

// Watches the rectangle x,y w×h of the screen (cantrela-screen-corner, built beside the program)
// until stop(), which resolves with the stretches in which it was black: [{ from, to }] in ms, and
// what stood there in turn: [{ at, colour }], `colour` an 'rrggbb' text while the rectangle is of
// one colour and 'mixed' otherwise. `lit()` resolves once the rectangle has shown something that
// is not black; `shows(colour)` once it is of that colour, and `seen()` is what stood there so far.
// Given `{ find: 'rrggbb' }`, stop() also gives `found`, the stretches in which some pixel of the
// rectangle was of that colour. stop() always gives `changed`, the stretches in which some pixel
// differed from the first picture read.
export async function watchCorner(x, y, width, height, { find } = {}) {
  const args = [x, y, width, height].map(String).concat(find ? [find] : []);
  const probe = spawn(join(dirname(appBinary()), 'cantrela-screen-corner'), args, {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let out = '';
  probe.stdout.on('data', (chunk) => {
    out += chunk;
  });
  const ended = new Promise((resolve) => probe.once('exit', resolve));
  await waitFor(() => out.includes('ready\n'), { message: 'the corner watched' });
  const dark = () => [...out.matchAll(/^dark (\d+) (\d+)$/gm)].map((m) => ({ from: Number(m[1]), to: Number(m[2]) }));
  const seen = () =>
    [...out.matchAll(/^(?:colour (\d+) ([0-9a-f]{6})|mixed (\d+))$/gm)].map((m) =>
      m[3] === undefined ? { at: Number(m[1]), colour: m[2] } : { at: Number(m[3]), colour: 'mixed' },
    );
  return {
    lit: () => waitFor(() => /^lit /m.test(out), { message: 'something on the watched corner' }),
    shows: (colour) => waitFor(() => sameColour(seen().at(-1)?.colour, colour), { message: `the corner ${colour}` }),
    seen,
    stop: async () => {
      probe.stdin.end();
      await ended;
      const stretches = (word) =>
        [...out.matchAll(new RegExp(`^${word} (\\d+) (\\d+)$`, 'gm'))].map((m) => ({
          from: Number(m[1]),
          to: Number(m[2]),
        }));
      return {
        dark: dark(),
        seen: seen(),
        found: stretches('found'),
        changed: stretches('changed'),
        samples: Number(/^samples (\d+)$/m.exec(out)?.[1] ?? 0),
      };
    },
  };
}

// A window of one colour with no program behind it (cantrela-bare-window), over x,y w×h:
// 'unmanaged' (no window manager moves it) or 'managed' (asked full screen and above). Resolves
// once it is shown; close() takes it away.
export async function bareWindow(x, y, width, height, colour, kind) {
  const tool = spawn(
    join(dirname(appBinary()), 'cantrela-bare-window'),
    [x, y, width, height, colour, kind].map(String),
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  let out = '';
  tool.stdout.on('data', (chunk) => {
    out += chunk;
  });
  const ended = new Promise((resolve) => tool.once('exit', resolve));
  await waitFor(() => out.includes('shown\n'), { message: `the bare ${kind} window shown` });
  return {
    close: async () => {
      tool.stdin.end();
      await ended;
    },
  };
}

// Start figures, read from what reaches the X screen: from the launch until the main window shows
// the song list, beside the bare WebKitGTK program from its launch until its dark page is on
// screen, launched in turn (program, anchor, program, …); and how often, and for how long, the
// main window showed a light (near-white) picture on its way. Figures only
// (run: tests/e2e/run-e2e.sh bench/start.bench.mjs, or `make bench`).
import test from 'node:test';
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { appBinary, makeHome } from '../tests/e2e/lib/app.mjs';
import { presenterHome } from '../tests/e2e/lib/presenter.mjs';
import { figuresAB, quantile, setting, tableRow } from './lib/figures.mjs';

const STARTS = setting('CANTRELA_BENCH_STARTS', 6, 1);
const songs = Array.from({ length: 30 }, (_, i) => ({
  title: `Louvor de Teste ${i + 1}`,
  number: i + 1,
  collectionName: 'Avulsos',
  content: 'Primeira linha\nSegunda linha',
}));
// Launches `argv` and has the screen probe watch its window titled `title` until `until` ("list":
// the song list's text in the side column; "dark": a dark page); the time from the launch (ms).
// Stretches in which the window showed a light (near-white) picture are added to `notes.light`,
// and the time the splash began to fade to `notes.fade`.
async function launch(argv, env, title, until, notes) {
  const probe = join(dirname(appBinary()), 'cantrela-screen-probe');
  const t0 = process.hrtime.bigint();
  const child = spawn(argv[0], argv.slice(1), { env, stdio: 'ignore' });
  const watcher = spawn(probe, [String(child.pid), title, until], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  watcher.stdout.on('data', (d) => {
    out += d;
  });
  try {
    const code = await new Promise((resolve) => watcher.once('exit', resolve));
    const ms = (ns) => Number(BigInt(ns) - t0) / 1e6;
    let done = null;
    for (const line of out.split('\n')) {
      const [what, a, b] = line.split(' ');
      if (what === 'light') notes.light.push(ms(b) - ms(a));
      if (what === 'done') done = ms(a);
      if (what === 'fade') notes.fade?.push(ms(a));
    }
    if (code !== 0 || done === null) throw new Error(`${title}: not on screen within 120 s (${out.trim()})`);
    return done;
  } finally {
    watcher.kill();
    child.kill();
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    await sleep(500);
  }
}

test(`start, ${STARTS} launches each, in turn with the anchor`, { timeout: 3_600_000 }, async () => {
  const bare = join(dirname(appBinary()), 'cantrela-bare-webkit');
  const env = {
    ...process.env,
    CANTRELA_CATALOGUE_URL: 'http://127.0.0.1:9',
    CANTRELA_WEBHOOK_URL: 'http://127.0.0.1:9',
    CANTRELA_CONNECTIVITY_URL: 'http://127.0.0.1:9/',
    CANTRELA_SITE_URL: 'http://127.0.0.1:9',
  };
  const program = [];
  const anchor = [];
  const notes = { light: [], fade: [] };
  for (let i = 0; i < STARTS; i++) {
    // A library of some songs, so the list has titles to show.
    const home = presenterHome(songs, makeHome());
    program.push(await launch([appBinary()], { ...env, HOME: home }, 'Cantrela.app', 'list', notes));
    anchor.push(await launch([bare, '1'], env, 'bare-webkit', 'dark', { light: [] }));
  }
  figuresAB('start → song list on screen (bare: dark page on screen)', program, anchor);
  const median = quantile(program, 0.5),
    bareMedian = quantile(anchor, 0.5);
  tableRow(
    '8',
    `start → song list on screen, median of ${STARTS}`,
    `${(median / 1000).toFixed(2)} s`,
    `bare dark page on screen ${(bareMedian / 1000).toFixed(2)} s`,
    `${(median / bareMedian).toFixed(2)}×`,
    '≤ 1.25×',
  );
  // The splash fades over half a second and the list reads through it only near the end: when
  // the fade begins tells how much of the figure that is.
  figuresAB('start → the splash begins to fade (bare: dark page on screen)', notes.fade, anchor);
  console.log(
    `start: a light picture in ${notes.light.length} of ${STARTS} starts` +
      (notes.light.length ? `, for ${notes.light.map((ms) => ms.toFixed(0)).join(', ')} ms` : ''),
  );
});

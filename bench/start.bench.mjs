// Start figures, read from what reaches the X screen: from the launch until the main window shows
// the song list, beside the bare WebKitGTK program from its launch until its dark page is on
// screen, launched in turn (program, anchor, program, …); and how often, and for how long, the
// main window showed a light (near-white) picture on its way. Figures only
// (run: tests/e2e/run-e2e.sh bench/start.bench.mjs, or `make bench`).
import test from 'node:test';
import { execFileSync, spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { appBinary, makeHome } from '../tests/e2e/lib/app.mjs';
import { listWindows } from '../tests/e2e/lib/desktop.mjs';
import { presenterHome } from '../tests/e2e/lib/presenter.mjs';
import { figuresAB, quantile, tableRow } from './lib/figures.mjs';

const STARTS = Number(process.env.CANTRELA_BENCH_STARTS ?? 6);
const songs = Array.from({ length: 30 }, (_, i) => ({
  title: `Louvor de Teste ${i + 1}`, number: i + 1, collectionName: 'Avulsos', content: 'Primeira linha\nSegunda linha',
}));
const SCALE = 0.5;

// The window's picture from the screen, half size: [width, height, rgb bytes].
function grab(w) {
  const width = Math.round(w.width * SCALE), height = Math.round(w.height * SCALE);
  const rgb = execFileSync('import', ['-window', 'root', '-crop', `${w.width}x${w.height}+${w.x}+${w.y}`,
    '-resize', `${width}x${height}!`, '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
  return { width, height, rgb };
}

const luma = (rgb, i) => 0.2126 * rgb[i] + 0.7152 * rgb[i + 1] + 0.0722 * rgb[i + 2];

// Share of the picture that is light (a light page, not text on a dark one).
function lightShare({ rgb }) {
  let light = 0;
  for (let i = 0; i < rgb.length; i += 3) if (luma(rgb, i) > 200) light++;
  return light / (rgb.length / 3);
}

// Light text pixels in the side column where the song list stands (the splash keeps the
// middle of the window).
function listText({ width, height, rgb }) {
  let n = 0;
  for (let y = Math.round(height * 0.2); y < Math.round(height * 0.7); y++) {
    for (let x = Math.round(width * 0.08); x < Math.round(width * 0.28); x++) {
      if (luma(rgb, (y * width + x) * 3) > 150) n++;
    }
  }
  return n;
}

// Launches `argv` and polls the screen until `done(picture)`; the time from the launch (ms).
async function launch(argv, env, title, done, notes) {
  const t0 = performance.now();
  const child = spawn(argv[0], argv.slice(1), { env, stdio: 'ignore' });
  let lightSince = null;
  try {
    for (;;) {
      if (performance.now() - t0 > 120_000) throw new Error(`${title}: not on screen within 120 s`);
      const w = listWindows({ pid: child.pid }).find((x) => x.title === title && x.mapped !== false && x.width > 0);
      if (!w) { await sleep(20); continue; }
      let picture;
      try { picture = grab(w); } catch { await sleep(20); continue; }
      const at = performance.now() - t0;
      if (lightShare(picture) > 0.5) {
        lightSince ??= at;
      } else if (lightSince !== null) {
        notes.light.push(at - lightSince);
        lightSince = null;
      }
      if (done(picture)) return at;
    }
  } finally {
    child.kill();
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    await sleep(500);
  }
}

test(`start, ${STARTS} launches each, in turn with the anchor`, { timeout: 3_600_000 }, async () => {
  const bare = join(dirname(appBinary()), 'cantrela-bare-webkit');
  const env = {
    ...process.env,
    CANTRELA_CATALOGUE_URL: 'http://127.0.0.1:9', CANTRELA_WEBHOOK_URL: 'http://127.0.0.1:9',
    CANTRELA_CONNECTIVITY_URL: 'http://127.0.0.1:9/', CANTRELA_SITE_URL: 'http://127.0.0.1:9',
  };
  const program = [];
  const anchor = [];
  const notes = { light: [] };
  for (let i = 0; i < STARTS; i++) {
    // A library of some songs, so the list has titles to show.
    const home = presenterHome(songs, makeHome());
    program.push(await launch([appBinary()], { ...env, HOME: home }, 'Cantrela.app', (p) => listText(p) > 40, notes));
    anchor.push(await launch([bare, '1'], env, 'bare-webkit', (p) => lightShare(p) === 0 && p.rgb[0] < 20, { light: [] }));
  }
  figuresAB('start → song list on screen (bare: dark page on screen)', program, anchor);
  const median = quantile(program, 0.5), bareMedian = quantile(anchor, 0.5);
  tableRow('8', `start → song list on screen, median of ${STARTS}`, `${(median / 1000).toFixed(2)} s`,
    `bare dark page on screen ${(bareMedian / 1000).toFixed(2)} s`, `${(median / bareMedian).toFixed(2)}×`, '≤ 1.25×');
  console.log(`start: a light picture in ${notes.light.length} of ${STARTS} starts` +
    (notes.light.length ? `, for ${notes.light.map((ms) => ms.toFixed(0)).join(', ')} ms` : ''));
});

// The gallery with 500 photographs (1920 × 1080 JPEG): the program's memory (PSS, with its WebKit
// processes) before the tab is opened and once every thumbnail has been on screen, and the time
// from the click on "Galeria" until every thumbnail has shown, scrolling the grid a screenful at
// a time as soon as the one in view is drawn: first with no thumbnail made yet, then again.
// Figures only (run: tests/e2e/run-e2e.sh bench/gallery.bench.mjs, or `make bench`).
import test from 'node:test';
import { copyFileSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { descendants, makeHome, startApp } from '../tests/e2e/lib/app.mjs';
import { waitForLibrary } from '../tests/e2e/lib/library.mjs';
import { pssMiB, setting, settle, tableRow } from './lib/figures.mjs';

const PICTURES = setting('CANTRELA_BENCH_PICTURES', 500, 10);
// PSS of the program's own process alone, in MiB.
const ownPss = (pid) =>
  Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0) / 1024;
// PSS of each process (program and the WebKit processes it started), in MiB, for where it grows.
const byProcess = (pid) =>
  [pid, ...descendants(pid)]
    .map((p) => {
      try {
        const name = readFileSync(`/proc/${p}/comm`, 'utf8').trim();
        return `${name} ${(Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))?.[1] ?? 0) / 1024).toFixed(0)}`;
      } catch {
        return '';
      }
    })
    .filter(Boolean)
    .join(', ');
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// In the main page: open the tab (or stay on it) and scroll the grid through, one screenful at a
// time once its thumbnails are drawn; the time until all PICTURES have been seen drawn.
const THROUGH = `
  const [count, tab, done] = arguments;
  (async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const t0 = performance.now();
    if (tab) [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === tab).click();
    const seen = new Set();
    for (;;) {
      await frame();
      if (performance.now() - t0 > 600000) throw new Error('not every thumbnail within 600 s: ' + seen.size);
      const thumbs = [...document.querySelectorAll('.gallery-thumb')];
      if (thumbs.length === 0) continue;
      const scroller = thumbs[0].closest('.overflow-y-auto');
      const view = scroller.getBoundingClientRect();
      const inView = thumbs.filter((b) => {
        const r = b.getBoundingClientRect();
        return r.bottom > view.top && r.top < view.bottom;
      });
      const drawn = (b) => { const i = b.querySelector('img'); return i && i.complete && i.naturalWidth > 0; };
      if (!inView.every(drawn)) continue;
      for (const b of inView) seen.add(b.getAttribute('aria-label'));
      if (seen.size >= count) break;
      scroller.scrollTop += scroller.clientHeight;
    }
    done({ ms: performance.now() - t0 });
  })().catch((e) => done({ error: String(e) }));`;

test(`gallery of ${PICTURES} photographs`, { timeout: 3_600_000 }, async () => {
  const home = makeHome();
  const images = join(home, '.cantrela', 'images');
  mkdirSync(images, { recursive: true });
  const sample = join(home, 'sample.jpg');
  execFileSync('convert', ['-size', '1920x1080', '-seed', '7', 'plasma:fractal', '-quality', '93', sample]);
  for (let i = 0; i < PICTURES; i++) copyFileSync(sample, join(images, `${randomUUID()}.jpg`));
  const bytes = statSync(sample).size;

  const app = await startApp({ home });
  try {
    const s = app.session;
    await waitForLibrary(app);
    await settle(5000);
    await s.setTimeouts({ script: 900_000 });
    const before = pssMiB(app.pid);
    const procsBefore = byProcess(app.pid);
    const ownBefore = ownPss(app.pid);
    const cold = await s.executeAsync(THROUGH, PICTURES, 'Galeria');
    if (cold.error) throw new Error(cold.error);
    await settle(3000);
    const after = pssMiB(app.pid);
    const procsAfter = byProcess(app.pid);
    const ownAfter = ownPss(app.pid);
    await s.execute(
      `[...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Louvor').click();`,
    );
    await settle(3000);
    const warm = await s.executeAsync(THROUGH, PICTURES, 'Galeria');
    if (warm.error) throw new Error(warm.error);
    await settle(3000);
    const again = pssMiB(app.pid);
    const procsAgain = byProcess(app.pid);
    console.log(`gallery of ${PICTURES} JPEG 1920x1080 (${(bytes / 1024).toFixed(0)} KB each), load ${load()}`);
    console.log(
      `gallery   PSS program + WebKit processes: before ${before.toFixed(0)} MiB, every thumbnail seen ${after.toFixed(0)} MiB (+${(after - before).toFixed(0)}), seen again ${again.toFixed(0)} MiB (+${(again - before).toFixed(0)})  [aim <= +150 MiB]`,
    );
    console.log(
      `gallery   of which the program's own process: before ${ownBefore.toFixed(0)} MiB, every thumbnail seen ${ownAfter.toFixed(0)} MiB`,
    );
    console.log(`gallery   by process (MiB): before ${procsBefore}; seen ${procsAfter}; seen again ${procsAgain}`);
    console.log(
      `gallery   "Galeria" until every thumbnail has shown: ${(cold.ms / 1000).toFixed(1)} s with none made yet, ${(warm.ms / 1000).toFixed(1)} s again  [aim <= 5 s]`,
    );
    tableRow(
      '6a',
      `gallery of ${PICTURES} pictures: PSS once every thumbnail has shown`,
      `${after.toFixed(0)} MiB (+${(after - before).toFixed(0)})`,
      `the same program before the tab ${before.toFixed(0)} MiB`,
      '',
      '≤ +150 MiB',
    );
    tableRow(
      '6b',
      `gallery of ${PICTURES} pictures: until every thumbnail has shown`,
      `${(cold.ms / 1000).toFixed(1)} s`,
      `again, thumbnails made: ${(warm.ms / 1000).toFixed(1)} s`,
      '',
      '≤ 5 s',
    );
  } finally {
    await app.stop();
  }
});

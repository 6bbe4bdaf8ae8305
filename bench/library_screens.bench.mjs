// Library screens on generated libraries, in the real program (figures, not pass/fail):
//   - search_songs answered to the page while a first catalogue sync of 10,000 records runs;
//   - 20,000 operator songs, and 20,000 songs of a first sync (all "Novo"): the first page after
//     boot, each next page while scrolling to the end, the longest gap between animation frames,
//     the rows in the page at the end, and the web process's resident memory.
// Run through the scenario runner, which owns the display:
//   bench/library_screens.sh BUILD_DIR
import test from 'node:test';
import { startApp, makeHome, captureOnFailure } from '../tests/e2e/lib/app.mjs';
import { startFake } from '../tests/e2e/lib/fake.mjs';
import { homeWithSettings, invokeCommands } from '../tests/e2e/lib/invoke.mjs';
import { catalogueRecord, countLine, waitForLibrary } from '../tests/e2e/lib/library.mjs';
import { waitFor } from '../tests/e2e/lib/webdriver.mjs';
import { QUICK, settle } from './lib/figures.mjs';
import { webProcessRss } from './processes.mjs';

const SONGS = QUICK ? 300 : 20_000;
const SYNCED = QUICK ? 300 : 10_000;

const quantile = (values, q) => {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.floor(q * v.length))];
};
const ms = (x) => `${x.toFixed(1)} ms`;

function catalogueOf(n) {
  return Array.from({ length: n }, (_, i) =>
    catalogueRecord(`cat-${i}`, `Louvor gerado ${i}`, {
      number: i % 10 ? i + 1 : null,
      lyrics: `Primeira linha ${i}\nSegunda linha\n\nRefrão ${i % 97}`,
    }),
  );
}

// Scrolls the song list to its end inside the page, timing each next page and the frames.
const SCROLL_SCRIPT = `
const done = arguments[arguments.length - 1];
(async () => {
  const list = document.querySelector('.song-list');
  const count = () => document.querySelector('.song-count').textContent;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  let maxGap = 0, last = null, running = true;
  const tick = (t) => { if (last !== null) maxGap = Math.max(maxGap, t - last); last = t; if (running) requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  const pages = [];
  let maxRows = 0;
  while (count().startsWith('Exibindo')) {
    const before = count();
    const t0 = performance.now();
    list.scrollTop = list.scrollHeight;
    while (count() === before) {
      await frame();
      if (performance.now() - t0 > 20000) throw new Error('no next page within 20 s at ' + before);
      list.scrollTop = list.scrollHeight;
    }
    pages.push(performance.now() - t0);
    maxRows = Math.max(maxRows, list.querySelectorAll('.song-row').length);
  }
  await frame();
  running = false;
  done({ pages, maxGap, maxRows, rowsAtEnd: list.querySelectorAll('.song-row').length, count: count() });
})().catch((e) => done({ error: String(e) }));`;

async function scrollFigures(label, app, bootStart) {
  const s = app.session;
  await waitForLibrary(app);
  const first = `Exibindo 100 de ${SONGS} louvores`;
  await waitFor(async () => (await countLine(app)) === first, { timeout: 120_000, interval: 20, message: first });
  const firstPage = performance.now() - bootStart;
  // The start's own work (the projection window made in advance) settles before the scrolling.
  await settle(3000);
  await s.setTimeouts({ script: 600_000 });
  const r = await s.executeAsync(SCROLL_SCRIPT);
  if (r.error) throw new Error(r.error);
  const rss = webProcessRss(app.pid);
  console.log(`library ${label}`);
  console.log(`library   first page after start: ${ms(firstPage)} (from launch to "${first}")`);
  console.log(
    `library   next page while scrolling: ${r.pages.length} pages, p50 ${ms(quantile(r.pages, 0.5))}, ` +
      `p95 ${ms(quantile(r.pages, 0.95))}, max ${ms(Math.max(...r.pages))}`,
  );
  console.log(`library   longest gap between frames: ${ms(r.maxGap)}`);
  console.log(`library   rows in the page: at most ${r.maxRows}, at the end ${r.rowsAtEnd} ("${r.count}")`);
  console.log(`library   web process RSS: ${rss.map((m) => `${m.toFixed(0)} MiB`).join(', ') || 'not found'}`);
}

test('search_songs while a first sync of 10,000 records holds the database', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  await fake.route({ method: 'GET', path: '/public/chorels', json: catalogueOf(SYNCED) });
  const home = homeWithSettings({ auto_sync_enabled: 'false' });
  const app = await startApp({ home, env: { CANTRELA_CATALOGUE_URL: fake.url } });
  t.after(() => app.stop());
  await captureOnFailure(t.name, app, async () => {
    await waitForLibrary(app);
    await app.session.setTimeouts({ script: 300_000 });
    const r = await app.session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const ipc = (cmd, args) => window.webkit.messageHandlers.ipc.postMessage({ cmd, args });
      (async () => {
        let syncing = true;
        const t0 = performance.now();
        const sync = ipc('sync_songs_cmd', {}).then(() => { syncing = false; return performance.now() - t0; });
        const times = [];
        while (syncing) {
          const a = performance.now();
          await ipc('search_songs', { query: '', category: 'Todas', limit: 100, offset: 0 });
          times.push(performance.now() - a);
        }
        done({ times, syncMs: await sync });
      })().catch((e) => done({ error: String(e) }));`);
    if (r.error) throw new Error(r.error);
    console.log(`library first sync of ${SYNCED} records, seen from the page: ${ms(r.syncMs)}`);
    console.log(
      `library   search_songs answered meanwhile: ${r.times.length} calls, median ${ms(quantile(r.times, 0.5))}, ` +
        `max ${ms(Math.max(...r.times))}`,
    );
  });
});

test('20,000 operator songs: paging to the end', async (t) => {
  const home = makeHome();
  invokeCommands(home, [['init_database', {}]]);
  // Straight into the table (the full-text triggers fill the index), far quicker than 20,000 commands.
  const { execFileSync } = await import('node:child_process');
  execFileSync('sqlite3', [
    `${home}/.cantrela/chorel.db`,
    `
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${SONGS})
    INSERT INTO songs (title, content, collection_id, override)
    SELECT 'Louvor do operador ' || i, 'Primeira linha ' || i || char(10) || 'Segunda linha',
      (SELECT id FROM collections WHERE name = CASE i % 2 WHEN 0 THEN 'CIA' ELSE 'Avulsos' END), 1 FROM n;`,
  ]);
  const bootStart = performance.now();
  const app = await startApp({ home });
  t.after(() => app.stop());
  await captureOnFailure(t.name, app, () => scrollFigures(`${SONGS} operator songs`, app, bootStart));
});

test('20,000 songs of a first sync (all "Novo"): paging to the end', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  await fake.route({ method: 'GET', path: '/public/chorels', json: catalogueOf(SONGS) });
  const bootStart = performance.now();
  const app = await startApp({ env: { CANTRELA_CATALOGUE_URL: fake.url } });
  t.after(() => app.stop());
  await captureOnFailure(t.name, app, () => scrollFigures(`${SONGS} songs of a first sync`, app, bootStart));
});

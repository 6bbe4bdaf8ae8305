// Projection page figures on the scenario display (run: tests/e2e/run-e2e.sh
// bench/projection-page.bench.mjs, or `make bench`), with the real page in the window prepared at
// start: a song to the hidden window until the page sends "projection-painted" and until the
// window is shown over its monitor; a slide to the shown window until the page has put it in place; the
// cost of fitting a 24-line stanza; and the memory after 20 and 40 distinct 1920x1080 pictures.
// Times are the two pages' Date.now() and this process's clock (one machine, one epoch clock).
// Figures only: nothing here passes or fails on a number.
import test from 'node:test';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startApp, windowGeometry } from '../tests/e2e/lib/app.mjs';
import { waitFor } from '../tests/e2e/lib/webdriver.mjs';
import { QUICK, figures, figuresAB, pssMiB, quantile, setting, settle, startBare, tableRow } from './lib/figures.mjs';
import { homeWithSettings } from '../tests/e2e/lib/invoke.mjs';
import { toMainPage, toProjectionPage, waitForPageLine } from '../tests/e2e/lib/projection-page.mjs';
import { projectionWindowId } from '../tests/e2e/lib/x11.mjs';

const RUNS = setting('CANTRELA_BENCH_RUNS', 30, 1);
const PICTURES = QUICK ? 2 : 40;

// Every moment (epoch ms) the window is seen mapped: no window manager manages it, so its map is
// the show itself, over its whole monitor.
function watchFullscreen(id) {
  const seen = [];
  const spy = spawn('xev', ['-id', id, '-event', 'structure'], { stdio: ['ignore', 'pipe', 'ignore'] });
  spy.stdout.on('data', (chunk) => {
    if (/^MapNotify event/m.test(String(chunk))) seen.push(Date.now());
  });
  return { seen, stop: () => spy.kill() };
}

// In the projection page: when the page sends "projection-painted", and when the content box
// changes (the commit that puts a payload in place, after its layout effects), in Date.now().
const INSTRUMENT = `
  if (!window.__bench) {
    const bench = window.__bench = { painted: [], committed: [], delivered: [] };
    const ipc = window.webkit.messageHandlers.ipc;
    const post = ipc.postMessage.bind(ipc);
    try {
      Object.defineProperty(ipc, 'postMessage', { configurable: true, value: (m) => {
        if (m && m.cmd === 'plugin:event|emit' && m.args && m.args.event === 'projection-painted') bench.painted.push(Date.now());
        return post(m);
      } });
    } catch (e) { bench.noPaintHook = String(e); }
    const deliver = window.__CANTRELA_EVENT__;
    window.__CANTRELA_EVENT__ = (name, payload) => {
      if (name === 'update_projection') bench.delivered.push(Date.now());
      return deliver(name, payload);
    };
    bench.frames = [];
    new MutationObserver(() => {
      bench.committed.push(Date.now());
      // "Painted": the first animation frame after the change is in the page.
      requestAnimationFrame(() => bench.frames.push([performance.timeOrigin + performance.now(),
        document.getElementById('root').textContent]));
    }).observe(document.getElementById('root'), { subtree: true, childList: true, characterData: true });
  }
  return window.__bench.noPaintHook ?? null;`;

const song = (n, extra = {}) => ({
  monitor: 'DUMMY1',
  title: `${n}. Louvor`,
  content: `SANTO ${n}<br />SENHOR DEUS TODO-PODEROSO`,
  background: '/backgrounds/bg-song.png',
  itemType: 'song',
  titleSize: 48,
  lyricsSize: 72,
  titleArea: [0, 0, 100, 15],
  contentArea: [15, 0, 100, 85],
  lyricsArea: [0, 0, 100, 100],
  ...extra,
});

test('projection page figures', async () => {
  const home = homeWithSettings({ last_projected_monitor: 'DUMMY1' });
  const pictures = join(home, '.cantrela', 'images');
  mkdirSync(pictures, { recursive: true });
  const paths = Array.from({ length: PICTURES }, (_, i) => join(pictures, `foto-${i + 1}.png`));
  paths.forEach((p, i) =>
    execFileSync('convert', [
      '-size',
      '1920x1080',
      `gradient:#${(i * 6 + 16).toString(16)}2040-#f0${(i * 6 + 16).toString(16)}20`,
      p,
    ]),
  );

  const app = await startApp({ home });
  try {
    const s = app.session;
    await waitForPageLine(app, '[projection] prewarm: concluído no monitor: DUMMY1', { timeout: 30_000 });
    const id = await waitFor(() => projectionWindowId(), { message: 'the projection window' });
    const main = await toMainPage(s);
    const projection = await toProjectionPage(s);
    const hookProblem = await s.execute(INSTRUMENT);
    if (hookProblem) console.log(`paint notice not observable: ${hookProblem}`);
    const bench = () => s.execute('return window.__bench;');
    const invoke = async (cmd, args) => {
      await s.switchToWindow(main);
      const t0 = await s.execute('return Date.now();');
      const r = await app.invoke(cmd, args);
      if (r.error !== undefined) throw new Error(`${cmd}: ${r.error}`);
      await s.switchToWindow(projection);
      return t0;
    };

    // Song to the hidden window: paint notice and full screen.
    const painted = [];
    const shown = [];
    for (let i = 0; i < RUNS; i++) {
      await s.switchToWindow(main);
      await app.invoke('close_projection', {});
      await waitFor(() => !windowGeometry(id)?.mapped, { message: 'hidden' });
      await sleep(250);
      const watch = watchFullscreen(id);
      await sleep(50);
      await s.switchToWindow(projection);
      const before = (await bench()).painted.length;
      const t0 = await invoke('project_slide', song(i));
      await waitFor(async () => (await bench()).painted.length > before, { message: 'the paint notice' });
      await waitFor(() => watch.seen.some((t) => t > t0), { timeout: 5000, interval: 5, message: 'the window shown' });
      watch.stop();
      painted.push((await bench()).painted[before] - t0);
      shown.push(watch.seen.find((t) => t > t0) - t0);
    }
    figures('song → hidden window: page sends projection-painted', painted);
    figures('song → hidden window: window shown', shown);

    // Slides to the shown window, and the cost of a 24-line stanza against a short one.
    const commit = async (payload) => {
      const before = await bench();
      const t0 = await invoke('project_slide', payload);
      await waitFor(async () => (await bench()).committed.some((t, k) => k >= before.committed.length && t >= t0), {
        interval: 5,
        message: 'the commit',
      });
      const after = await bench();
      const delivered = after.delivered[before.delivered.length];
      const committed = after.committed.slice(before.committed.length).find((t) => t >= delivered);
      await sleep(30);
      return { total: committed - t0, inPage: committed - delivered };
    };
    const change = [];
    const short = [];
    const stanza = [];
    const lines24 = Array.from({ length: 24 }, (_, k) => `LINHA ${k + 1} DA ESTROFE`).join('<br />');
    for (let i = 0; i < RUNS; i++) {
      change.push((await commit(song(1000 + i, { title: '' }))).total);
      short.push((await commit(song(2000 + i, { title: '', lyricsSize: 120 }))).inPage);
      stanza.push(
        (await commit(song(3000 + i, { title: '', lyricsSize: 120, content: `${lines24}<br />${i}` }))).inPage,
      );
    }
    figures('slide → shown window: page has it in place', change);

    // project_slide to the shown window until painted, t0 stamped in the main page by the
    // script that sends, "painted" the projection page's first animation frame after the slide
    // is in it; in turn with the bare program's message to its second view and text change.
    const bare = await startBare(2);
    const SEND = `const [args] = arguments;
      const t0 = performance.timeOrigin + performance.now();
      window.webkit.messageHandlers.ipc.postMessage({ cmd: 'project_slide', args });
      return t0;`;
    const toPainted = [];
    const bareToPainted = [];
    try {
      for (let i = 0; i < RUNS; i++) {
        const marker = `MARCA${5000 + i}FIM`;
        await s.switchToWindow(main);
        const t0 = await s.execute(SEND, song(5000 + i, { title: '', content: marker }));
        await s.switchToWindow(projection);
        let frame;
        await waitFor(
          async () => {
            frame = (await bench()).frames.find(([t, text]) => t >= t0 && text.includes(marker));
            return frame;
          },
          { interval: 5, message: marker },
        );
        toPainted.push(frame[0] - t0);
        bareToPainted.push(await bare.paint(i));
        await sleep(30);
      }
    } finally {
      bare.stop();
    }
    figuresAB('project_slide → shown window painted (bare: message → paint)', toPainted, bareToPainted);
    const p95 = quantile(toPainted, 0.95),
      bare95 = quantile(bareToPainted, 0.95);
    tableRow(
      '2',
      'project_slide to a shown window → painted, p95',
      `${p95.toFixed(0)} ms`,
      `bare message → paint ${bare95.toFixed(0)} ms`,
      `${(p95 / bare95).toFixed(2)}×`,
      '≤ 1.5×',
    );
    figures('in the page: one line at 120 px, delivered → in place', short);
    figures('in the page: 24 lines fitted from 120 px, delivered → in place', stanza);

    // Pictures: memory after 20 and after 40 distinct ones (the page keeps 20).
    const showPicture = async (path) => {
      const src = await s.execute(
        'const i = document.querySelector(\'img[alt="Projeção"]\'); return i ? i.src : null;',
      );
      await invoke('project_image', { path, monitor: 'DUMMY1' });
      await waitFor(
        async () => {
          const now = await s.execute(
            'const i = document.querySelector(\'img[alt="Projeção"]\'); return i && i.complete ? i.src : null;',
          );
          return now && now !== src;
        },
        { message: `the picture ${path}` },
      );
    };
    await settle(2000);
    const start = pssMiB(app.pid);
    for (const p of paths.slice(0, PICTURES / 2)) await showPicture(p);
    await settle(3000);
    const at20 = pssMiB(app.pid);
    for (const p of paths.slice(PICTURES / 2)) await showPicture(p);
    await settle(3000);
    const at40 = pssMiB(app.pid);
    console.log(`PSS program + WebKit processes before pictures:               ${start.toFixed(1)} MiB`);
    console.log(`PSS program + WebKit processes after 20 pictures 1920x1080:   ${at20.toFixed(1)} MiB`);
    console.log(`PSS program + WebKit processes after 40 pictures 1920x1080:   ${at40.toFixed(1)} MiB`);
    console.log(`ratio 40 / 20 pictures: ${(at40 / at20).toFixed(2)}`);
  } finally {
    await app.stop();
  }
});

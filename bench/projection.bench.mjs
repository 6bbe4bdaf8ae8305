// Projection figures on the scenario display (run: tests/e2e/run-e2e.sh bench/projection.bench.mjs,
// or `make bench`): a song to the hidden, ready projection window until "update_projection"
// reaches the main page and until the window is shown over its monitor (with the paint
// acknowledged on arrival by the scenario, and by the page itself); a slide to the visible window until it reaches the page; and the
// memory (PSS) of the program with its WebKit processes, idle and after 300 slides, beside two
// bare WebKitGTK views, painted as WebKitGTK chooses and on the processor (as the program's are).
// Figures only: nothing here passes or fails on a number.
import test from 'node:test';
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { startApp, windowGeometry } from '../tests/e2e/lib/app.mjs';
import { waitFor } from '../tests/e2e/lib/webdriver.mjs';
import { QUICK, figures, loadAverage, pssMiB, setting, settle, startBare, tableRow } from './lib/figures.mjs';
import { projectionWindowId } from '../tests/e2e/lib/x11.mjs';

const RUNS = setting('CANTRELA_BENCH_RUNS', 30, 1);
const SLIDES = QUICK ? 10 : 300;
const now = () => performance.timeOrigin + performance.now();

// Every map of the window, with the moment it was seen (no window manager manages it: its map is
// the show itself, over its whole monitor).
function watchState(id) {
  const seen = [];
  const spy = spawn('xev', ['-id', id, '-event', 'structure'], { stdio: ['ignore', 'pipe', 'ignore'] });
  let rest = '';
  spy.stdout.on('data', (chunk) => {
    const at = now();
    rest += chunk;
    const lines = rest.split('\n');
    rest = lines.pop();
    for (const line of lines) if (/^MapNotify event/.test(line)) seen.push({ at, fullscreen: true });
  });
  return { seen, stop: () => spy.kill() };
}

// project_slide from the main page; resolves when "update_projection" reaches it, with the
// page's clock (epoch ms). With `ack`, the page answers the token at once.
const SEND = `
  const [args, ack, done] = arguments;
  const previous = window.__CANTRELA_EVENT__;
  const t0 = performance.timeOrigin + performance.now();
  window.__CANTRELA_EVENT__ = (name, payload) => {
    if (name === 'update_projection') {
      const t = performance.timeOrigin + performance.now();
      window.__CANTRELA_EVENT__ = previous;
      if (ack && payload.token) {
        window.webkit.messageHandlers.ipc.postMessage({ cmd: 'plugin:event|emit',
          args: { event: 'projection-painted', payload: { token: payload.token } } });
      }
      done({ t0, t, token: payload.token ?? null });
    }
    return previous && previous(name, payload);
  };
  window.webkit.messageHandlers.ipc.postMessage({ cmd: 'project_slide', args });`;

const slide = (n) => ({
  monitor: 'DUMMY1',
  title: `${n}. Louvor`,
  content: 'Santo, santo, santo<br />Senhor Deus todo-poderoso',
  background: '/backgrounds/bg-song.png',
  itemType: 'song',
  titleSize: 48,
  lyricsSize: 64,
  titleArea: [0, 0, 100, 15],
  contentArea: [15, 0, 100, 85],
  lyricsArea: [0, 0, 100, 100],
});

async function invoke(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  if (r.error !== undefined) throw new Error(`${cmd}: ${r.error}`);
  return r.value;
}

async function hiddenReadyWindow(app) {
  await waitFor(
    () => app.db("SELECT count(*) AS n FROM telemetry_events WHERE event_type = 'boot.completed'")[0].n > 0,
    { timeout: 20_000, message: 'the page to finish its start' },
  );
  await invoke(app, 'reset_projection_window');
  await waitFor(() => projectionWindowId() === null, { message: 'no projection window' });
  await invoke(app, 'plugin:webview|create_webview_window', {
    options: {
      label: 'projection',
      url: 'index.html#/projection',
      title: 'Cantrela.app — Projeção',
      x: 1280,
      y: 0,
      width: 1920,
      height: 1080,
      visible: false,
      decorations: false,
      alwaysOnTop: true,
      focus: false,
    },
  });
  const id = await waitFor(() => projectionWindowId(), { message: 'the projection window' });
  await invoke(app, 'plugin:event|emit', { event: 'projection-ready', payload: {} });
  await invoke(app, 'project_slide', { monitor: 'DUMMY1', title: '', content: '', itemType: 'empty' });
  return id;
}

async function hide(app, id) {
  await invoke(app, 'close_projection');
  await waitFor(() => !windowGeometry(id)?.mapped, { message: 'the projection hidden' });
  await sleep(250);
}

async function showRuns(app, id, ack, n) {
  const delivery = [];
  const shown = [];
  for (let i = 0; i < n; i++) {
    await hide(app, id);
    const watch = watchState(id);
    await sleep(50);
    const r = await app.session.executeAsync(SEND, slide(i), ack);
    await waitFor(() => watch.seen.some((s) => s.fullscreen && s.at > r.t0), {
      timeout: 5000,
      interval: 5,
      message: 'full screen',
    });
    watch.stop();
    delivery.push(r.t - r.t0);
    shown.push(watch.seen.find((s) => s.fullscreen && s.at > r.t0).at - r.t0);
  }
  return { delivery, shown };
}

test('projection figures', async () => {
  const app = await startApp();
  try {
    const id = await hiddenReadyWindow(app);

    const acked = await showRuns(app, id, true, RUNS);
    const unacked = await showRuns(app, id, false, RUNS);
    figures('song → hidden ready window: at the main page (acked)', acked.delivery, 58);
    figures('song → hidden ready window: shown (acked on arrival)', acked.shown, 58);
    figures('song → hidden ready window: at the main page (acked by the page)', unacked.delivery, 58);
    figures('song → hidden ready window: shown (acked by the page)', unacked.shown, 58);

    const visible = [];
    for (let i = 0; i < RUNS; i++) {
      const r = await app.session.executeAsync(SEND, slide(i), false);
      visible.push(r.t - r.t0);
      await sleep(20);
    }
    figures('slide → visible window: at the main page', visible, 58);

    await settle(2000);
    const idle = pssMiB(app.pid);
    for (let i = 0; i < SLIDES; i++) await app.session.executeAsync(SEND, slide(i), false);
    await settle(2000);
    const after = pssMiB(app.pid);

    // The floor: the bare WebKitGTK program with two views, measured in the same run, painted as
    // WebKitGTK chooses and painted on the processor as the program's views are.
    const barePss = async (mode) => {
      const bare = await startBare(2, mode);
      try {
        await settle(3000);
        return pssMiB(bare.pid);
      } finally {
        bare.stop();
      }
    };
    const bare = await barePss('');
    const soft = await barePss('soft');
    console.log(`PSS program + WebKit processes, both windows, idle:        ${idle.toFixed(1)} MiB`);
    console.log(`PSS program + WebKit processes, after ${SLIDES} slides:           ${after.toFixed(1)} MiB`);
    console.log(
      `PSS two bare WebKitGTK views (same run):                    ${bare.toFixed(1)} MiB, painted on the processor ${soft.toFixed(1)} MiB`,
    );
    console.log(
      `ratio idle / bare: ${(idle / bare).toFixed(2)}   after / idle: ${(after / idle).toFixed(2)}   after ${SLIDES} slides / bare (anchor): ${(after / bare).toFixed(2)}, / bare on the processor: ${(after / soft).toFixed(2)}  (load ${loadAverage()})`,
    );
    tableRow(
      '7',
      `memory after ${SLIDES} slides, PSS (program + WebKit)`,
      `${after.toFixed(0)} MiB`,
      `two bare views ${bare.toFixed(0)} MiB; painted on the processor ${soft.toFixed(0)} MiB`,
      `${(after / bare).toFixed(2)}×; ${(after / soft).toFixed(2)}×`,
      '≤ 1.6× (the first)',
    );
  } finally {
    await app.stop();
  }
});

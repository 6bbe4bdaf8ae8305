// Presenter and clock figures in the real program (orientation, not a test):
// - ArrowRight in the main window until the projection page holds the next stanza, timed from
//   the key's arrival in the main page to the page's change of the slide text (median and p95
//   of 50 moves); both pages stamp with the same wall clock (timeOrigin + now);
// - the same arrow read from the screen: from the key to the first pixel the X server draws on
//   DUMMY1, beside a bare view painted on the processor from its message to its first pixel (40
//   moves, in turn);
// - the CPU used by the program and its web processes over 60 s of a projected clock, and of a
//   projected count-down, each beside the bare program over the same seconds.
// Runs on the scenarios' private display: bench/presenter.sh calls tests/e2e/run-e2e.sh with it.
import test from 'node:test';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { withApp } from '../tests/e2e/lib/app.mjs';
import { waitForLibrary } from '../tests/e2e/lib/library.mjs';
import { clickText, presenterHome, selectSong, waitForMainText, waitShownAt } from '../tests/e2e/lib/presenter.mjs';
import { Keys, waitFor } from '../tests/e2e/lib/webdriver.mjs';
import { webProcesses } from '../tests/e2e/lib/x11.mjs';
import { descendants } from '../tests/e2e/lib/app.mjs';
import { figuresAB, loadAverage, quantile, setting, settle, startBare, tableRow } from './lib/figures.mjs';
import { arrowsHome, arrowsOnScreen, projectFirstStanza } from '../tests/e2e/lib/arrows.mjs';

const MOVES = setting('PRESENTER_BENCH_MOVES', 50, 2);
const SCREEN_MOVES = setting('PRESENTER_BENCH_SCREEN_MOVES', 40, 2);
const CPU_SECONDS = setting('PRESENTER_BENCH_CPU_SECONDS', 60, 0.2);

const stanzas = Array.from({ length: MOVES + 1 }, (_, i) => `Estrofe marca ${i + 1} fim\nSegunda linha`);
const longSong = { title: 'Muitas Estrofes', number: 1, collectionName: 'Avulsos', content: stanzas.join('\n\n') };

async function onPage(session, label, fn) {
  const back = await session.command('GET', '/window');
  try {
    for (const handle of await session.windowHandles()) {
      await session.switchToWindow(handle);
      if ((await session.execute('return window.__CANTRELA__ ? window.__CANTRELA__.label : null;')) === label) {
        return await fn();
      }
    }
    throw new Error(`no page labelled ${label}`);
  } finally {
    await session.switchToWindow(back);
  }
}

// utime + stime of the process, in clock ticks.
function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

test('presenter figures', async (t) => {
  await withApp(t, { home: presenterHome([longSong]) }, async (app) => {
    const s = app.session;
    await waitForLibrary(app);
    await selectSong(app, longSong.title);
    await waitFor(async () => (await s.execute('return document.body.innerText;')).includes('DUMMY1'), {
      timeout: 10_000,
    });
    await s.pressKeys(Keys.F5);
    await waitShownAt(1280, 0, 1920, 1080);

    await s.execute(`window.__keys = [];
      window.addEventListener('keydown', (e) => {
        if (e.key === 'ArrowRight') window.__keys.push(performance.timeOrigin + performance.now());
      }, true);`);
    await onPage(s, 'projection', () =>
      s.execute(`window.__slides = [];
      const seen = () => document.querySelector('[data-testid="projection-content"]')?.textContent ?? '';
      // "Painted": the first animation frame after the change is in the page.
      new MutationObserver(() => requestAnimationFrame(() =>
        window.__slides.push([performance.timeOrigin + performance.now(), seen()])))
        .observe(document.body, { subtree: true, childList: true, characterData: true });`),
    );

    // In turn with each move: the bare program's message from one view to its other, until painted.
    const bare = await startBare(2);
    const bareTimes = [];
    for (let i = 0; i < MOVES; i++) {
      bareTimes.push(await bare.paint(i));
      await s.pressKeys(Keys.RIGHT);
      const marker = `MARCA ${i + 2} FIM`;
      await waitFor(
        () =>
          onPage(s, 'projection', () =>
            s.execute('return window.__slides.some(([, text]) => text.toUpperCase().includes(arguments[0]));', marker),
          ),
        { timeout: 10_000, message: marker },
      );
    }
    const keys = await s.execute('return window.__keys;');
    const slides = await onPage(s, 'projection', () => s.execute('return window.__slides;'));
    const times = keys
      .map((pressed, i) => {
        const marker = `MARCA ${i + 2} FIM`;
        const shown = slides.find(([, text]) => text.toUpperCase().includes(marker));
        return shown[0] - pressed;
      })
      .sort((a, b) => a - b);
    figuresAB('# ArrowRight → slide painted on the projection page', times, bareTimes);
    const p95 = quantile(times, 0.95),
      bare95 = quantile(bareTimes, 0.95);
    tableRow(
      '1',
      'ArrowRight → slide painted on the projection page, p95',
      `${p95.toFixed(0)} ms`,
      `bare message → paint ${bare95.toFixed(0)} ms`,
      `${(p95 / bare95).toFixed(2)}×`,
      '≤ 2×',
    );

    const tick = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
    // Two anchors over the same seconds: the bare program idle, and the bare program with a text
    // changed once a second in each of its two views (the least a per-second change costs).
    const ticking = await startBare(2, 'tick');
    const share = (pids, before, after, seconds) => pids.map((_, i) => ((after[i] - before[i]) / tick / seconds) * 100);
    const sum = (xs) => xs.reduce((a, v) => a + v, 0);
    // Share of one core used by the program and its web processes over the next period.
    const cpuShare = async () => {
      const families = [
        [app.pid, ...webProcesses(app.pid)],
        [bare.pid, ...descendants(bare.pid)],
        [ticking.pid, ...descendants(ticking.pid)],
      ];
      const before = families.map((pids) => pids.map(cpuTicks));
      const started = process.hrtime.bigint();
      await sleep(CPU_SECONDS * 1000);
      const after = families.map((pids) => pids.map(cpuTicks));
      const seconds = Number(process.hrtime.bigint() - started) / 1e9;
      const [own, idleBare, tickBare] = families.map((pids, k) => share(pids, before[k], after[k], seconds));
      return {
        percent: sum(own).toFixed(2),
        seconds: seconds.toFixed(0),
        web: families[0].length - 1,
        split: own.map((v) => v.toFixed(2)).join(' + '),
        anchors: `bare 2 views idle ${sum(idleBare).toFixed(2)} %, changing a text each second ${sum(tickBare).toFixed(2)} %`,
      };
    };
    const line = (what, r) =>
      console.log(
        `# ${what} over ${r.seconds} s: ${r.percent} % of one core by the program and ` +
          `${r.web} web processes (${r.split}) | anchors, same seconds: ${r.anchors}  (load ${loadAverage()})`,
      );

    await clickText(app, 'button', 'Parar (Esc)');
    await clickText(app, 'button', 'Relógio');
    await settle(2000);
    line('the clock tab, nothing projected,', await cpuShare());
    await clickText(app, 'button', 'Projetar');
    await waitShownAt(1280, 0, 1920, 1080);
    await waitForMainText(app, 'Parar Projeção');
    await settle(2000);
    const clock = await cpuShare();
    line('projected clock', clock);
    tableRow(
      '3a',
      'projected clock, % of one core (program + WebKit)',
      `${clock.percent} %`,
      clock.anchors,
      '',
      '≤ 5 %',
    );

    // A count-down of an hour, projected from the timer tab.
    await clickText(app, 'button', 'Parar Projeção');
    await waitFor(async () => !(await s.execute('return document.body.innerText;')).includes('Parar Projeção'), {
      timeout: 10_000,
      message: 'the clock stopped',
    });
    await (await s.waitForElement('//button[@role="tab"][normalize-space(.)="Timer"]')).click();
    const hours = await s.waitForElement('input[aria-label="Horas"]');
    await hours.retype('1');
    await clickText(app, 'button', 'Projetar');
    await waitShownAt(1280, 0, 1920, 1080);
    await waitForMainText(app, 'Pausar');
    await settle(2000);
    const timer = await cpuShare();
    line('projected count-down', timer);
    tableRow(
      '3b',
      'projected count-down, % of one core (program + WebKit)',
      `${timer.percent} %`,
      timer.anchors,
      '',
      '≤ 5 %',
    );
    ticking.stop();
    bare.stop();
  });
});

test('presenter figures from the screen', async (t) => {
  await withApp(t, { home: arrowsHome(SCREEN_MOVES) }, async (app) => {
    await projectFirstStanza(app);
    const { program, anchor, stanza } = await arrowsOnScreen(app, SCREEN_MOVES);
    figuresAB('# ArrowRight → first pixel on DUMMY1 (bare: soft view, message → first pixel)', program, anchor);
    figuresAB('# ArrowRight → first pixel on DUMMY1 (bare: soft view drawing the same stanza)', program, stanza);
    const q = quantile;
    const ratios = (a) =>
      `${(q(program, 0.5) / q(a, 0.5)).toFixed(2)}× / ${(q(program, 0.95) / q(a, 0.95)).toFixed(2)}×`;
    tableRow(
      '1b',
      'ArrowRight → first pixel on DUMMY1 (screen), p50 / p95',
      `${q(program, 0.5).toFixed(0)} / ${q(program, 0.95).toFixed(0)} ms`,
      `bare view painted on the processor ${q(anchor, 0.5).toFixed(0)} / ${q(anchor, 0.95).toFixed(0)} ms`,
      ratios(anchor),
      '≤ 2×',
    );
    // The same drawing without the program: what the platform itself spends on a stanza.
    tableRow(
      '1c',
      'ArrowRight → first pixel on DUMMY1 (screen), p50 / p95',
      `${q(program, 0.5).toFixed(0)} / ${q(program, 0.95).toFixed(0)} ms`,
      `bare view drawing the same stanza ${q(stanza, 0.5).toFixed(0)} / ${q(stanza, 0.95).toFixed(0)} ms`,
      ratios(stanza),
      '(figure)',
    );
  });
});

// Idle CPU of the program and its WebKit processes, per tab, while nobody touches anything.
// A benchmark that prints figures, not a test. Run it on the scenarios' display:
//   tests/e2e/run-e2e.sh bench/idle-cpu.mjs
// CANTRELA_IDLE_SECONDS (default 30) is the length of each sample.
// Each case is read beside two anchors over the same seconds: two bare WebKitGTK views idle, and
// one bare view changing a text once a second (what the clock tab's own clock does).
// The projection window the boot prepares is there, hidden, in every case. Besides each tab as
// it is, it samples the songs tab with the animations paused in the page, to
// tell which element costs, and checks that the side header still visibly slides.
import test from 'node:test';
import { readFileSync, readdirSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { execFileSync } from 'node:child_process';
import { listWindows, startApp } from '../tests/e2e/lib/app.mjs';
import { QUICK, loadAverage, setting, startBare, tableRow } from './lib/figures.mjs';

const SECONDS = setting('CANTRELA_IDLE_SECONDS', 30, 0.2);
const SETTLE_MS = QUICK ? 100 : 3000;
// Pictures of the side header, half a second apart.
const FRAMES = QUICK ? 1 : 16;
const TICKS_PER_SECOND = 100; // USER_HZ on Linux

function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return {
    name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
    rest: stat.slice(stat.lastIndexOf(')') + 2).split(' '),
  };
}

// The program and every process below it: pid → name.
function family(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(statFields(entry).rest[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      /* ended meanwhile */
    }
  }
  const out = new Map();
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    try {
      out.set(pid, statFields(pid).name);
    } catch {
      continue;
    }
    queue.push(...(children.get(pid) ?? []));
  }
  return out;
}

// utime + stime of one process, in ticks (0 when it has ended).
function ticks(pid) {
  try {
    const f = statFields(pid).rest;
    return Number(f[11]) + Number(f[12]);
  } catch {
    return 0;
  }
}

// CPU used over the same `seconds` by each of `roots` with everything below it, in cores, per
// process name and in all.
async function sample(roots, seconds) {
  const families = roots.map(family);
  const before = families.map((pids) => new Map([...pids.keys()].map((p) => [p, ticks(p)])));
  const start = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const wall = Number(process.hrtime.bigint() - start) / 1e9;
  return families.map((pids, k) => {
    const byName = new Map();
    let total = 0;
    for (const [pid, name] of pids) {
      const used = (ticks(pid) - before[k].get(pid)) / TICKS_PER_SECOND / wall;
      byName.set(name, (byName.get(name) ?? 0) + used);
      total += used;
    }
    return { total, byName };
  });
}

// The rows of the summary table: case → [key, aim].
const tableCases = {
  'songs tab': ['4a', '≤ 2 %'],
  'bible tab': ['4b', '≤ 2 %'],
  'clock tab': ['4c', '≤ 2 %'],
  'settings tab': ['4d', '≤ 2 %'],
  'gallery tab (empty)': ['4e', '≤ 2 %'],
  'a song projected full screen': ['5', '≤ 3 %'],
};

// The program's share beside the anchors', measured over the same seconds: two bare views idle,
// and one bare view changing a text once a second (painted on the processor, as the program's
// views are), the least a tab that shows a clock can cost. The clock tab is held to the latter.
function report(label, [program, anchor, ticking]) {
  const pct = (x) => `${(x.total * 100).toFixed(1)} %`;
  const row = tableCases[label];
  if (row && label === 'clock tab') {
    tableRow(
      row[0],
      `idle: ${label}, % of one core`,
      pct(program),
      `one bare view changing a text each second ${pct(ticking)} (bare 2 views idle ${pct(anchor)})`,
      `${(program.total / ticking.total).toFixed(2)}×`,
      row[1],
    );
  } else if (row) {
    tableRow(row[0], `idle: ${label}, % of one core`, pct(program), `bare 2 views ${pct(anchor)}`, '', row[1]);
  }
  const parts = [...program.byName].map(([n, c]) => `${n} ${(c * 100).toFixed(1)}`).join(', ');
  console.log(
    `${label.padEnd(36)} ${(program.total * 100).toFixed(1).padStart(5)} % of one core | anchors, same seconds: ` +
      `bare 2 views ${pct(anchor)}, one bare view changing a text each second ${pct(ticking)}  (${parts}; load ${loadAverage()})`,
  );
}

// How many different pictures of the side header the screen showed over 8 s: the slide must
// still be seen (read from the X screen, as the operator sees it).
async function headerPictures(app) {
  const [header] = await app.session.findAll('aside header');
  if (!header) return 'no side header';
  const r = await header.rect();
  const win = listWindows({ pid: app.pid }).find((w) => w.title === 'Cantrela.app');
  if (!win) return 'no window';
  const crop = `${Math.round(r.width)}x${Math.round(r.height)}+${Math.round(win.x + r.x)}+${Math.round(win.y + r.y)}`;
  const seen = new Set();
  for (let i = 0; i < FRAMES; i++) {
    seen.add(execFileSync('import', ['-window', 'root', '-crop', crop, 'rgb:-']).toString('base64'));
    if (i + 1 < FRAMES) await sleep(500);
  }
  return `${seen.size} different pictures in ${FRAMES} over ${FRAMES / 2} s`;
}

async function clickTab(session, name) {
  await session.execute(
    `[...document.querySelectorAll('nav button')]
    .find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === arguments[0]).click();`,
    name,
  );
  await sleep(SETTLE_MS);
}

test(`idle CPU over ${SECONDS} s per case`, { timeout: 3_600_000 }, async () => {
  const bare = await startBare(2);
  const ticking = await startBare(1, 'tick');
  const app = await startApp();
  try {
    const s = app.session;
    await s.waitFor(async () => (await s.findAll('nav button')).length > 0, { timeout: 30_000 });
    await sleep(SETTLE_MS + 2000); // splash and boot finished
    console.log(`program pid ${app.pid}: ${[...family(app.pid).values()].join(', ')}`);
    const cases = [
      ['songs tab', () => clickTab(s, 'Louvor')],
      ['bible tab', () => clickTab(s, 'Bíblia')],
      ['clock tab', () => clickTab(s, 'Relógio')],
      ['settings tab', () => clickTab(s, 'Opções')],
      ['gallery tab (empty)', () => clickTab(s, 'Galeria')],
      [
        'a song projected full screen',
        async () => {
          await clickTab(s, 'Louvor');
          const r = await app.invoke('project_slide', {
            monitor: 'DUMMY1',
            title: '1. Louvor',
            content: 'SANTO, SANTO, SANTO<br />SENHOR DEUS TODO-PODEROSO',
            background: '/backgrounds/bg-song.png',
            itemType: 'song',
            titleSize: 48,
            lyricsSize: 72,
            titleArea: [0, 0, 100, 15],
            contentArea: [15, 0, 100, 85],
            lyricsArea: [0, 0, 100, 100],
          });
          if (r.error !== undefined) throw new Error(r.error);
          await sleep(SETTLE_MS + 2000);
        },
      ],
      [
        'main window minimised',
        async () => {
          await app.invoke('close_projection', {});
          const win = listWindows({ pid: app.pid }).find((w) => w.title === 'Cantrela.app');
          execFileSync('xdotool', ['windowminimize', String(win.id)]);
          await sleep(SETTLE_MS);
        },
      ],
      // Pausing through the page's animation interface (the page's policy refuses injected styles).
      [
        'songs tab, side header still',
        async () => {
          await clickTab(s, 'Louvor');
          await s.execute(`for (const a of document.getAnimations())
          if (a.effect?.target?.closest?.('aside header')) a.pause();`);
          await sleep(SETTLE_MS);
        },
      ],
      [
        'songs tab, every animation still',
        async () => {
          await s.execute('for (const a of document.getAnimations()) a.pause();');
          await sleep(SETTLE_MS);
        },
      ],
    ];
    for (const [label, prepare] of cases) {
      await prepare();
      const running = await s.execute(`return document.getAnimations()
        .filter((a) => a.playState === 'running').map((a) => a.animationName ?? a.constructor.name);`);
      const header = label === 'main window minimised' ? 'minimised' : await headerPictures(app);
      report(label, await sample([app.pid, bare.pid, ticking.pid], SECONDS));
      console.log(`${''.padEnd(36)} running animations: [${running.join(', ')}]; side header: ${header}`);
    }
  } finally {
    await app.stop();
    bare.stop();
    ticking.stop();
  }
});

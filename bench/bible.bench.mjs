// Bible translation figures in the real program (orientation, not a test): for each module
// - pressing its button until the first book row (or the verse grid) shows, cold and after
//   switching back;
// - import() of a fresh copy of the module, and JSON.parse of its text alone, timed in the page;
// - the time the app scheme took to find and decode the module (from the program's automation log);
// - its Brotli size in the executable;
// and the web processes' resident memory at start and with all three loaded.
// Runs on the scenarios' private display: bench/bible.sh calls tests/e2e/run-e2e.sh with this file.
// BIBLE_BENCH_RUNS (default 3) fresh starts of the program.
import test from 'node:test';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { appBinary, withApp } from '../tests/e2e/lib/app.mjs';
import { openBible } from '../tests/e2e/lib/bible.mjs';
import { setting, settle } from './lib/figures.mjs';

const RUNS = setting('BIBLE_BENCH_RUNS', 3, 1);
const LABELS = { pt_arc: 'ARC', pt_acf: 'ACF', pt_ara: 'ARA' };

// Brotli and raw sizes of the embedded modules, from the table the build compiled in.
function embeddedSizes() {
  const table = readFileSync(join(dirname(appBinary()), 'generated', 'embedded', 'embedded_table.cpp'), 'utf8');
  const sizes = {};
  for (const m of table.matchAll(/\{"\/assets\/(pt_a(?:rc|cf|ra))-[^"]*\.js", \d+u, (\d+)u, (\d+)u\}/g)) {
    sizes[m[1]] = { brotli: Number(m[2]), raw: Number(m[3]) };
  }
  return sizes;
}

// Every process below `pid` whose command is a WebKit web process, with its resident memory.
function webProcesses(pid) {
  const parent = {};
  const name = {};
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      parent[entry] = stat.slice(close + 2).split(' ')[1];
      name[entry] = stat.slice(stat.indexOf('(') + 1, close);
    } catch {
      /* gone */
    }
  }
  const below = (p) => {
    for (let q = parent[p]; q && q !== '0'; q = parent[q]) if (q === String(pid)) return true;
    return false;
  };
  return Object.keys(name)
    .filter((p) => /^WebKitWebProc/.test(name[p]) && below(p))
    .map((p) => {
      const status = readFileSync(`/proc/${p}/status`, 'utf8');
      return { pid: Number(p), rssMiB: Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024 };
    });
}

// Presses a translation button and times, in the page, until its list or grid is drawn.
function pressAndTime(app, label) {
  return app.session.executeAsync(
    `
    const [label, done] = arguments;
    const button = [...document.querySelectorAll('[aria-label="Versão da Bíblia"] button')].find((b) => b.textContent === label);
    const ready = () => !document.querySelector('aside [role="status"][aria-busy="true"]') &&
      document.querySelector('[aria-label="Versão da Bíblia"] [aria-pressed="true"]')?.textContent === label &&
      document.querySelector('ul[aria-label="Livros"] button, [role="group"][aria-label="Versículos"] button, [role="group"][aria-label="Capítulos"] button');
    const t0 = performance.now();
    button.click();
    const poll = () => (ready() ? done(performance.now() - t0) : requestAnimationFrame(poll));
    requestAnimationFrame(poll);`,
    label,
  );
}

// A fresh copy of the module (another address, so the loader fetches it again), and its JSON alone.
function importAndParse(app, file, n) {
  return app.session.executeAsync(
    `
    const [file, n, done] = arguments;
    (async () => {
      const t0 = performance.now();
      const books = (await import(file + '?bench=' + n)).default;
      const importMs = performance.now() - t0;
      const text = await (await fetch(file)).text();
      const literal = text.slice('const e=JSON.parse('.length, text.lastIndexOf(');export{'));
      const json = literal.slice(1, -1).replace(/\\\\(.)/g, '$1');
      const t1 = performance.now();
      const parsed = JSON.parse(json);
      const parseMs = performance.now() - t1;
      done({ importMs, parseMs, books: books.length, same: parsed.length === books.length });
    })().catch((e) => done({ error: String(e) }));`,
    file,
    n,
  );
}

function servedLog(app) {
  const served = {};
  for (const line of app.stdout().split('\n')) {
    const m = /^\[app\] \/assets\/(pt_a(?:rc|cf|ra))-[^ ]*\.js \d+ bytes (\d+) us$/.exec(line);
    if (m) (served[m[1]] ??= []).push(Number(m[2]) / 1000);
  }
  return served;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};
const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(1)} ms` : 'n/a');

test('Bible translation modules: figures', async (t) => {
  const figures = { press: {}, back: {}, import: {}, parse: {}, serve: {}, rssStart: [], rssAll: [] };
  const push = (group, key, value) => (figures[group][key] ??= []).push(value);

  for (let run = 0; run < RUNS; run++) {
    await withApp(t, {}, async (app) => {
      await openBible(app);
      // Let the start settle (the hidden projection window loads its page meanwhile).
      await settle(Number(process.env.BIBLE_BENCH_SETTLE_MS ?? 3000));
      figures.rssStart.push(webProcesses(app.pid));
      // Cold: the first press of "ACF" and "ARA"; "ARC" is loaded when the window starts.
      // BIBLE_BENCH_ORDER=ARA,ACF presses them the other way round.
      for (const label of (process.env.BIBLE_BENCH_ORDER ?? 'ACF,ARA').split(',')) {
        const name = Object.keys(LABELS).find((k) => LABELS[k] === label);
        push('press', name, await pressAndTime(app, label));
      }
      // Switching back: each module is already in the loader.
      push('back', 'pt_arc', await pressAndTime(app, 'ARC'));
      push('back', 'pt_acf', await pressAndTime(app, 'ACF'));
      push('back', 'pt_ara', await pressAndTime(app, 'ARA'));
      figures.rssAll.push(webProcesses(app.pid));

      const files = {};
      for (const line of app.stdout().split('\n')) {
        const m = /^\[app\] (\/assets\/(pt_a(?:rc|cf|ra))-[^ ]*\.js) /.exec(line);
        if (m) files[m[2]] = m[1];
      }
      for (const [name, file] of Object.entries(files)) {
        const r = await importAndParse(app, file, run);
        if (r.error || !r.same) throw new Error(`${name}: ${JSON.stringify(r)}`);
        push('import', name, r.importMs);
        push('parse', name, r.parseMs);
      }
      for (const [name, times] of Object.entries(servedLog(app))) for (const x of times) push('serve', name, x);
    });
  }

  const sizes = embeddedSizes();
  const lines = [`Bible modules, ${RUNS} start(s) of the program, medians:`];
  lines.push(
    'module  press→list cold  after switching back  import() fresh  JSON.parse  app scheme serve  Brotli size (raw)',
  );
  for (const name of Object.keys(LABELS)) {
    const size = sizes[name]
      ? `${(sizes[name].brotli / 1e6).toFixed(2)} MB (${(sizes[name].raw / 1e6).toFixed(2)} MB)`
      : 'n/a';
    const cold = name === 'pt_arc' ? 'at start' : ms(median(figures.press[name] ?? []));
    lines.push(
      `${LABELS[name].padEnd(6)}  ${cold.padStart(15)}  ${ms(median(figures.back[name] ?? [])).padStart(20)}  ` +
        `${ms(median(figures.import[name] ?? [])).padStart(14)}  ${ms(median(figures.parse[name] ?? [])).padStart(10)}  ` +
        `${ms(median(figures.serve[name] ?? [])).padStart(16)}  ${size}`,
    );
  }
  const rss = (list) => list.map((procs) => procs.map((p) => `${p.rssMiB.toFixed(0)}`).join('+') + ' MiB').join(', ');
  const all = (group) =>
    Object.entries(figures[group])
      .map(([k, xs]) => `${LABELS[k]} ${xs.map((x) => x.toFixed(0)).join('/')}`)
      .join(', ');
  lines.push(`each start, ms: press cold ${all('press')}; switching back ${all('back')}; import() ${all('import')}`);
  lines.push(`web processes' RSS with "ARC" only: ${rss(figures.rssStart)}`);
  lines.push(`web processes' RSS with all three loaded: ${rss(figures.rssAll)}`);
  lines.push('orientation: cold ≤ 500 ms, a switch back ≤ 50 ms');
  for (const line of lines) console.log(line);
});

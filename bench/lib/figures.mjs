// What the scenario-display benchmarks share: how a series of times is printed, and the memory of
// the program with everything it started.
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { descendants } from '../../tests/e2e/lib/app.mjs';

// The tests' smoke run (CANTRELA_BENCH_QUICK=1): each benchmark goes through once, with the fewest
// repetitions and short pauses, only to show that it still runs; its figures mean nothing.
export const QUICK = ['1', 'true', 'yes'].includes(process.env.CANTRELA_BENCH_QUICK ?? '');

// A count or a length: the environment variable `name` when set, else `full`, or `quick` in the
// smoke run.
export function setting(name, full, quick) {
  return Number(process.env[name] ?? (QUICK ? quick : full));
}

// A pause for the program to settle before a reading (ms): a tenth of a second in the smoke run.
export const settle = (ms) => sleep(QUICK ? Math.min(ms, 100) : ms);

// One line: the median and p95 of `values` (ms), the label padded to `width`.
export function figures(label, values, width = 62) {
  const xs = [...values].sort((a, b) => a - b);
  const at = (q) => xs[Math.min(xs.length - 1, Math.ceil(q * xs.length) - 1)];
  console.log(
    `${label.padEnd(width)} median ${at(0.5).toFixed(1).padStart(7)} ms   p95 ${at(0.95).toFixed(1).padStart(7)} ms   (n=${xs.length})`,
  );
}

// Proportional set size of a process and everything below it, in MiB.
export function pssMiB(pid) {
  let kb = 0;
  for (const p of [pid, ...descendants(pid)]) {
    try {
      kb += Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
    } catch {
      /* ended meanwhile */
    }
  }
  return kb / 1024;
}

// The machine's load average (1, 5, 15 minutes).
export function loadAverage() {
  return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
}

// The anchor, the bare WebKitGTK program: see tests/e2e/lib/bare.mjs.
export { startBare } from '../../tests/e2e/lib/bare.mjs';

// The value at quantile `p` (0..1) of `values`, nearest rank.
export function quantile(values, p) {
  const xs = [...values].sort((a, b) => a - b);
  return xs[Math.min(xs.length - 1, Math.ceil(p * xs.length) - 1)];
}

// One row of the table `make bench` prints at its end (bench/run.sh gathers the lines that begin
// "TABLE | "): `key` orders the rows, `figure` names it; `value` and `anchor` are texts measured in
// the same run; `ratio` and `aim` texts or empty. The load average is read as the row is printed.
// Fields are parted by " | " (the scenario runner's report escapes tabs).
export function tableRow(key, figure, value, anchor, ratio, aim) {
  const clean = (t) => String(t ?? '').replace(/[|\t\n]/g, ' ');
  console.log(['TABLE', key, figure, value, anchor, ratio, aim, loadAverage()].map(clean).join(' | '));
}

// One line: a figure's median and p95 beside its anchor's, and the ratio of the p95s.
export function figuresAB(label, values, anchor, width = 58) {
  const q = quantile;
  console.log(
    `${label.padEnd(width)} median ${q(values, 0.5).toFixed(1).padStart(6)} ms  p95 ${q(values, 0.95).toFixed(1).padStart(6)} ms` +
      `  | anchor median ${q(anchor, 0.5).toFixed(1).padStart(6)} ms  p95 ${q(anchor, 0.95).toFixed(1).padStart(6)} ms` +
      `  | p95 ratio ${(q(values, 0.95) / q(anchor, 0.95)).toFixed(2)}  (n=${values.length}, load ${loadAverage()})`,
  );
}

// What the scenario-display benchmarks share: how a series of times is printed, and the memory of
// the program with everything it started.
import { readFileSync } from 'node:fs';
import { descendants } from '../../tests/e2e/lib/app.mjs';

// One line: the median and p95 of `values` (ms), the label padded to `width`.
export function figures(label, values, width = 62) {
  const xs = [...values].sort((a, b) => a - b);
  const at = (q) => xs[Math.min(xs.length - 1, Math.ceil(q * xs.length) - 1)];
  console.log(`${label.padEnd(width)} median ${at(0.5).toFixed(1).padStart(7)} ms   p95 ${at(0.95).toFixed(1).padStart(7)} ms   (n=${xs.length})`);
}

// Proportional set size of a process and everything below it, in MiB.
export function pssMiB(pid) {
  let kb = 0;
  for (const p of [pid, ...descendants(pid)]) {
    try {
      kb += Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
    } catch { /* ended meanwhile */ }
  }
  return kb / 1024;
}

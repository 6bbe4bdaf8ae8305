// The bare WebKitGTK program built beside the program (bench/bare_webkit.c): a few dark views
// doing nothing of their own, the anchor the program's figures are read beside.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { appBinary } from './app.mjs';

export const bareBinary = () => join(dirname(appBinary()), 'cantrela-bare-webkit');

// Starts it with `views` dark views; `mode` '' (painted as WebKitGTK chooses), 'soft' (on the
// processor, as the program's views are), 'slide' (soft, the last view drawing a stanza as the
// projection does) or 'tick' (soft, and a text changed once a second in
// every view). `paint(n)` has the first view post a message that the last view shows; it resolves
// with the time from the stamp in the first page to the first animation frame after the text is
// in the last one (ms), and `sentAt(n)` is that stamp (epoch ms). `pid` for its memory and
// processor figures.
export async function startBare(views = 1, mode = '', binary = bareBinary()) {
  const child = spawn(binary, [String(views), ...(mode ? [mode] : [])], { stdio: ['pipe', 'pipe', 'ignore'] });
  const waiting = new Map();
  const stamps = new Map();
  let rest = '';
  let ready;
  const loaded = new Promise((resolve, reject) => {
    ready = resolve;
    child.on('error', reject);
    setTimeout(() => reject(new Error('the bare views did not load within 60 s')), 60_000).unref();
  });
  child.stdout.on('data', (chunk) => {
    rest += chunk;
    const lines = rest.split('\n');
    rest = lines.pop();
    for (const line of lines) {
      if (line.startsWith('pid ')) ready();
      const m = /^painted (\d+) ([\d.]+) ([\d.]+)/.exec(line);
      if (m) {
        stamps.set(Number(m[1]), Number(m[3]));
        waiting.get(Number(m[1]))?.(Number(m[2]));
      }
    }
  });
  await loaded;
  return {
    pid: child.pid,
    paint: (n) =>
      new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`bare paint ${n}: no answer`)), 30_000);
        waiting.set(n, (ms) => {
          clearTimeout(timer);
          waiting.delete(n);
          resolve(ms);
        });
        child.stdin.write(`send ${n}\n`);
      }),
    sentAt: (n) => stamps.get(n),
    stop: () => child.kill(),
  };
}

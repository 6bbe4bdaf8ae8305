// When the X server draws into a rectangle of the screen (cantrela-screen-damage, built beside the
// program): the first pixel that changes on a monitor after a key, read as the server draws it.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { appBinary } from './app.mjs';
import { waitFor } from './webdriver.mjs';

// Watches the rectangle x,y w×h until stop(). `after(t)` resolves with the first drawing there
// later than `t` (epoch ms, the clock of the pages' performance.timeOrigin + performance.now()),
// `drawn()` is every drawing so far ({ at, x, y, width, height }).
export async function watchDamage(x, y, width, height) {
  const probe = spawn(join(dirname(appBinary()), 'cantrela-screen-damage'), [x, y, width, height].map(String), {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const drawings = [];
  let rest = '';
  let ready = false;
  probe.stdout.on('data', (chunk) => {
    rest += chunk;
    const lines = rest.split('\n');
    rest = lines.pop();
    for (const line of lines) {
      if (line === 'ready') ready = true;
      const m = /^damage ([\d.]+) (-?\d+) (-?\d+) (\d+) (\d+)$/.exec(line);
      if (m)
        drawings.push({
          at: Number(m[1]),
          x: Number(m[2]),
          y: Number(m[3]),
          width: Number(m[4]),
          height: Number(m[5]),
        });
    }
  });
  const ended = new Promise((resolve) => probe.once('exit', resolve));
  await waitFor(() => ready, { message: 'the rectangle watched for drawing' });
  return {
    drawn: () => [...drawings],
    after: (t, message = 'a drawing on the watched rectangle') =>
      waitFor(() => drawings.find((d) => d.at > t)?.at, { interval: 5, message }),
    stop: async () => {
      probe.stdin.end();
      await ended;
    },
  };
}

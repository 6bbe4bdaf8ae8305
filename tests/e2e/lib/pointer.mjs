// A real double click: two presses in one WebDriver pointer action, which WebKit turns into GTK
// button events. The page tells a double click from two single clicks by the time between them
// (250 ms), so on a busy machine the program's threads get a higher priority than the load
// beside them for the double click (and so does the WebDriver server that hands the presses
// over): otherwise they can wait longer than that for a processor between the two presses. The
// scenarios run as root, which may raise a priority.
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { descendants } from './app.mjs';

function threadsOf(pids) {
  return pids.flatMap((pid) => {
    try {
      return readdirSync(`/proc/${pid}/task`);
    } catch {
      return [];
    }
  });
}

function setNice(tids, nice) {
  if (!tids.length) return;
  try {
    execFileSync('renice', ['-n', String(nice), '-p', ...tids], { stdio: 'ignore' });
  } catch {
    // A thread that ended meanwhile; the others are set.
  }
}

export async function doubleClick(app, element) {
  const tids = threadsOf([app.driver?.pid, app.pid, ...descendants(app.pid)].filter(Boolean));
  setNice(tids, -10);
  try {
    const press = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
    await app.session.command('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', origin: element.toJSON(), x: 0, y: 0 }, ...press, ...press],
      }],
    });
    await app.session.command('DELETE', '/actions');
  } finally {
    setNice(tids, 0);
  }
}

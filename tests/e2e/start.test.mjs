// The start as a person meets it: a start that fails says so on screen, and the main window
// fits the operator's screen.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  ARTIFACTS,
  captureOnFailure,
  lightShare,
  makeHome,
  monitors,
  rootScreenshot,
  waitForWindow,
  windowGeometry,
  withApp,
} from './lib/app.mjs';
import { fittedMainSize, frameExtents, inside, outerRect } from './lib/frame.mjs';
import { spawnPlain } from './lib/plain.mjs';
import { presenterHome } from './lib/presenter.mjs';
import { sameColour, watchCorner } from './lib/screen.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { projectionWindowId } from './lib/x11.mjs';

const MAIN_TITLE = 'Cantrela.app';
const FAILED_TITLE = 'Não foi possível iniciar o Cantrela.app';

function xdotool(...args) {
  try {
    return execFileSync('xdotool', args, {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
      env: { ...process.env, LC_ALL: 'C.UTF-8' },
    }).trim();
  } catch {
    return ''; // "search" ends with status 1 when nothing matches
  }
}

test('F5 a start that fails shows an error dialog, then ends with status 101', async (t) => {
  const home = makeHome();
  writeFileSync(join(home, '.cantrela'), 'um arquivo onde a pasta de dados deveria estar\n');
  const app = spawnPlain(home);
  t.after(() => app.stop());
  await captureOnFailure(t.name, null, async () => {
    const found = await waitFor(() => xdotool('search', '--name', `^${FAILED_TITLE}$`), {
      message: 'the error dialog',
    });
    assert.equal(xdotool('getwindowpid', found.split('\n')[0]), String(app.pid));
    assert.match(
      app.stderr(),
      /Failed to setup app: error encountered during setup hook: Erro ao garantir existência do banco: Erro ao criar diretório ".*\/\.cantrela": File exists \(os error 17\)/,
    );
    assert.ok(app.running(), 'the program waits for the dialog');

    await waitFor(() => xdotool('getactivewindow') === found.split('\n')[0], {
      message: 'the dialog to have the focus',
    });
    mkdirSync(ARTIFACTS, { recursive: true });
    rootScreenshot(join(ARTIFACTS, 'start-failure-dialog.png'));
    xdotool('key', 'Return');
    const status = await Promise.race([
      app.exited,
      new Promise((done) => setTimeout(() => done('still running'), 10_000)),
    ]);
    assert.deepEqual(status, { code: 101, signal: null });
    assert.equal(xdotool('search', '--name', `^${FAILED_TITLE}$`), '');
  });
});

test('F6 the main window, frame included, lies inside the 1280 × 720 monitor', async (t) => {
  await withApp(t, {}, async (app) => {
    const win = await waitForWindow(MAIN_TITLE, { pid: app.pid });
    const outer = outerRect(win);
    const dummy0 = monitors().find((m) => m.name === 'DUMMY0');
    t.diagnostic(`content ${win.width}x${win.height}+${win.x}+${win.y}, frame ${JSON.stringify(outer)}`);
    assert.ok(inside(outer, dummy0), `frame ${JSON.stringify(outer)} inside ${JSON.stringify(dummy0)}`);
    assert.ok(frameExtents(win.id).top > 0, 'the window manager gives it a title bar');
    const [width, height] = fittedMainSize(win);
    assert.deepEqual([win.width, win.height], [width, height]);
    await app.waitForOutput(`[setup] Tela: 1280x720 (scale 1.00) → Janela: ${width}x${height}`, { stream: 'stdout' });
  });
});

test('F9 the main window shows no light area as it maps', async (t) => {
  const app = spawnPlain(makeHome());
  t.after(() => app.stop());
  await captureOnFailure(t.name, null, async () => {
    // The first screenshots as soon as the window is on screen, before the page has painted.
    const id = await waitFor(() => xdotool('search', '--onlyvisible', '--name', `^${MAIN_TITLE}$`).split('\n')[0], {
      interval: 5,
      message: 'the main window to map',
    });
    mkdirSync(ARTIFACTS, { recursive: true });
    const shots = [0, 1, 2, 3].map((i) => join(ARTIFACTS, `start-first-map${i ? `-${i}` : ''}.png`));
    for (const shot of shots) rootScreenshot(shot);
    const content = windowGeometry(id);
    // The shot taken as the window maps must be dark (the splash's logo and text are the only
    // light things allowed). The later ones are kept to be looked at: on a loaded machine a
    // frame drawn while the page starts can still come out light.
    shots.forEach((shot, i) => {
      const share = lightShare(shot, content);
      t.diagnostic(`${shot}: ${(share * 100).toFixed(2)} % light`);
      if (i === 0) assert.ok(share < 0.05, `${shot}: ${(share * 100).toFixed(1)} % of the window is light`);
    });
  });
});

// Whether the splash's dark blue fills a rectangle read by `watchCorner`.
const SPLASH = '060810';

test('SC5 ten starts: once the song list has shown, the splash never comes back over it', async (t) => {
  const returns = [];
  for (let start = 1; start <= 10; start++) {
    // A song in the list, and the monitor projected last time present: the whole start runs.
    const app = spawnPlain(presenterHome());
    try {
      await captureOnFailure(`${t.name} start ${start}`, null, async () => {
        const id = await waitFor(() => xdotool('search', '--onlyvisible', '--name', `^${MAIN_TITLE}$`).split('\n')[0], {
          interval: 5,
          message: 'the main window to map',
        });
        const win = windowGeometry(id);
        // The side column's header ("Louvores" over its subtitle), right of the tab rail: the splash
        // fills it with its blue alone, the list's header never does.
        const corner = await watchCorner(win.x + 72 + 16, win.y + 6, 200, 44);
        let result;
        try {
          await waitFor(() => corner.seen().some(({ colour }) => !sameColour(colour, SPLASH)), {
            interval: 5,
            message: 'the song list',
          });
          // The projection window is prepared once the list is on screen: the start's last step.
          await waitFor(() => projectionWindowId() !== null, { message: 'the projection window prepared' });
          await sleep(3000);
        } finally {
          result = await corner.stop();
        }
        const shown = result.seen.findIndex(({ colour }) => !sameColour(colour, SPLASH));
        const back = result.seen.slice(shown).filter(({ colour }) => sameColour(colour, SPLASH));
        t.diagnostic(`start ${start}: ${result.samples} samples, ${JSON.stringify(result.seen)}`);
        if (back.length > 0) returns.push({ start, at: back.map(({ at }) => at) });
      });
    } finally {
      await app.stop();
    }
  }
  assert.deepEqual(returns, [], 'the splash came back over the list');
});

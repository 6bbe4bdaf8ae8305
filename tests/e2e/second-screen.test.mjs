// The second screen shows only what the operator asked for: the clock ends when its window or its
// monitor goes, a long stanza still paints, markup in a slide is drawn as text and never moves the
// page, a page whose process keeps dying is given up cleanly, a large clock picture is refused,
// and a window made on demand is black until its page paints.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { activateWindow, listWindows, pressKeys, withApp } from './lib/app.mjs';
import { invokeCommands } from './lib/invoke.mjs';
import { waitForLibrary } from './lib/library.mjs';
import {
  CASTELO, clickText, mainText, monitorLabel, presenterHome, selectSong, waitForMainText, waitShownAt,
} from './lib/presenter.mjs';
import { Keys, waitFor } from './lib/webdriver.mjs';
import { closeWindowById, outputOff, outputOn, projectionWindowId, webProcesses } from './lib/x11.mjs';

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.equal(r.error, undefined, `${cmd}: ${r.error}`);
  return r.value;
}

// The library up, the song selected, DUMMY1 chosen.
async function presenterReady(app) {
  await waitForLibrary(app);
  await selectSong(app, CASTELO.title);
  await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { timeout: 10_000, message: 'DUMMY1 selected' });
}

// ---------------------------------------------------------------- the clock and its window

// The clock tab with its monitor list loaded (DUMMY1 chosen, the last projected monitor).
async function clockTab(app) {
  await waitForLibrary(app);
  await clickText(app, 'button', 'Relógio');
  await waitForMainText(app, 'DUMMY1 (1920x1080)');
}

// A count-down of five minutes, or the time of day, projected full screen on DUMMY1.
async function projectClock(app, mode) {
  if (mode === 'timer') {
    await (await app.session.waitForElement('//button[@role="tab"][normalize-space(.)="Timer"]')).click();
    const minutes = await app.session.waitForElement('input[aria-label="Minutos"]');
    await minutes.clear();
    await minutes.sendKeys('5');
  }
  await clickText(app, 'button', 'Projetar');
  await waitForMainText(app, mode === 'timer' ? 'Pausar' : 'Parar Projeção');
  return waitShownAt(1280, 0, 1920, 1080);
}

// A window of the program full screen or above the others, mapped on the screen.
const overTheScreen = (app) => listWindows({ pid: app.pid })
  .filter((w) => w.mapped && (w.state.includes('FULLSCREEN') || w.state.includes('ABOVE')));

const slidesSent = (app) => app.stdout().split('\n').filter((l) => l.includes('[projection] project_slide chamado')).length;

// The clock let go: "Projetar" offered again, and for 10 s no window of the program comes over
// the screen and no clock slide is sent, after which no projection window exists at all.
async function clockEnded(app) {
  await waitFor(async () => {
    const text = await mainText(app);
    return text.includes('Projetar') && !text.includes('Parar Projeção') && !text.includes('Pausar');
  }, { timeout: 15_000, message: 'the clock tab offers "Projetar" again' });
  await waitFor(() => overTheScreen(app).length === 0, { timeout: 15_000, message: 'no window of the program over the screen' });
  const sent = slidesSent(app);
  for (let i = 0; i < 40; i++) {
    assert.deepEqual(overTheScreen(app).map((w) => `${w.title} ${w.state}`), [], 'nothing comes back over the screen');
    await sleep(250);
  }
  assert.equal(projectionWindowId(), null, 'no projection window 10 s later');
  assert.equal(slidesSent(app), sent, 'no clock slide sent after the end');
  assert.ok(app.running());
}

for (const mode of ['timer', 'clock']) {
  test(`PF1 a ${mode === 'timer' ? 'count-down' : 'clock'} on DUMMY1 ends when DUMMY1 is unplugged; nothing comes over DUMMY0`, async (t) => {
    t.after(() => outputOn('DUMMY1', '1920x1080', 1280, 0));
    await withApp(t, { home: presenterHome() }, async (app) => {
      await clockTab(app);
      await projectClock(app, mode);
      outputOff('DUMMY1');
      await app.waitForOutput('[projection] Monitor da projeção removido: DUMMY1');
      await clockEnded(app);
      assert.ok((await mainText(app)).includes('DUMMY0 (1280x720)'), 'DUMMY0 chosen');
    });
  });
}

test('PF1 a clock whose window is closed from outside ends', async (t) => {
  await withApp(t, { home: presenterHome() }, async (app) => {
    await clockTab(app);
    const id = await projectClock(app, 'clock');
    closeWindowById(id);
    await app.waitForOutput('[projection] Janela de projeção destruída, emitindo evento projection-closed');
    await clockEnded(app);
    // The next start makes a new window.
    await clickText(app, 'button', 'Projetar');
    await waitShownAt(1280, 0, 1920, 1080);
  });
});

// ---------------------------------------------------------------- a page that keeps dying

// Lines of the program's log, the pages' console lines included, holding the text (or matching).
const count = (app, text) => `${app.stdout()}\n${app.stderr()}`.split('\n')
  .filter((l) => (text instanceof RegExp ? text.test(l) : l.includes(text))).length;

// The projection page has the stanza: sent to it, or fetched as the current slide when it started.
const STANZA_DRAWN = /\[projection\] (Evento update_projection recebido|Slide inicial carregado): song title: 123 - Castelo Forte/;

async function waitForMore(app, text, than, { timeout = 15_000 } = {}) {
  await waitFor(() => count(app, text) > than, { timeout, message: `another line ${text}` });
}

// WebKit ends the WebDriver session once a page it drives loses its process, so from the first
// kill on the scenario reads the program's log (the pages' console lines included), its
// processes and the display, and presses keys as the operator does.
test('PF5 a projection page killed twice within a minute: the window goes, the presenter ends, F5 projects again', async (t) => {
  await withApp(t, { home: presenterHome() }, async (app) => {
    await presenterReady(app);
    // The window is made on demand, so its page runs in a web process of its own.
    await ok(app, 'reset_projection_window');
    await waitFor(() => projectionWindowId() === null, { message: 'the prepared window gone' });
    const before = webProcesses(app.pid);
    const READY = '[projection] projection-ready recebido';
    const readyBefore = count(app, READY);
    await app.session.pressKeys(Keys.F5);
    await waitForMainText(app, 'AO VIVO');
    await waitShownAt(1280, 0, 1920, 1080);
    await waitForMore(app, READY, readyBefore);
    const newSince = (...known) => webProcesses(app.pid).filter((p) => !known.flat().includes(p));
    const first = newSince(before);
    assert.ok(first.length >= 1, 'the projection page\'s web process');

    for (const pid of first) process.kill(pid, 'SIGKILL');
    await app.waitForOutput('[shell] recarregando a página após o fim do seu processo: app://localhost/index.html#/projection');
    // Killed again once the reloaded page runs (a process killed while it starts is another matter).
    await waitForMore(app, READY, readyBefore + 1);
    const second = newSince(before, first);
    assert.ok(second.length >= 1, 'the reloaded page\'s web process');
    const closedBefore = count(app, '[projection] Evento projection-closed recebido');
    for (const pid of second) process.kill(pid, 'SIGKILL');
    await app.waitForOutput('[shell] fechando a janela de projeção sem página');

    await waitFor(() => projectionWindowId() === null, { message: 'the projection window gone' });
    await app.waitForOutput('[projection] Janela de projeção destruída, emitindo evento projection-closed');
    // The presenter heard it and left the projection (it offers "Projetar (F5)" again).
    await waitForMore(app, '[projection] Evento projection-closed recebido', closedBefore);
    assert.ok(app.running(), 'the program still runs');

    const startsBefore = count(app, '[projection] Iniciando projeção');
    const drawnBefore = count(app, STANZA_DRAWN);
    const builtBefore = count(app, '[projection] Janela criada com sucesso (prewarm=false)');
    activateWindow('Cantrela.app');
    pressKeys('F5');
    await waitForMore(app, '[projection] Iniciando projeção', startsBefore);
    // A fresh window, full screen on DUMMY1, whose page received the stanza.
    await waitForMore(app, '[projection] Janela criada com sucesso (prewarm=false)', builtBefore);
    await waitShownAt(1280, 0, 1920, 1080, { timeout: 15_000 });
    await waitForMore(app, STANZA_DRAWN, drawnBefore);
    assert.ok(app.running());
  });
});

// ---------------------------------------------------------------- black until painted

// Pictures of DUMMY1 taken one after another by a shell loop, until stop().
function screenshotsOfDummy1() {
  const dir = mkdtempSync(join(tmpdir(), 'dummy1-'));
  const loop = spawn('bash', ['-c',
    'i=0; while [ ! -e stop ]; do import -window root -crop 1920x1080+1280+0 +repage "$(printf shot-%05d.png $i)"; i=$((i+1)); done'],
  { cwd: dir, stdio: 'ignore' });
  const shots = () => readdirSync(dir).filter((f) => f.startsWith('shot-')).sort();
  return {
    dir,
    shots,
    // Waits for `n` more pictures than there are now (the last one may be half written).
    more: (n) => { const from = shots().length; return waitFor(() => shots().length > from + n, { timeout: 30_000, message: `${n} more pictures` }); },
    stop: async () => {
      writeFileSync(join(dir, 'stop'), '');
      await new Promise((resolve) => (loop.exitCode !== null ? resolve() : loop.once('exit', resolve)));
    },
  };
}

// The lightest value of any channel in the picture, 0-255.
function lightest(file) {
  const out = execFileSync('convert', [file, '-format', '%[fx:255*maxima.r] %[fx:255*maxima.g] %[fx:255*maxima.b]', 'info:'],
    { encoding: 'utf8', timeout: 15_000 });
  return Math.max(...out.trim().split(/\s+/).map(Number));
}

test('PF7 a projection window made on demand is black from its map until its page paints', async (t) => {
  // The slide itself is black: no background picture, black title and text.
  const home = presenterHome();
  invokeCommands(home, [
    ['save_setting', { key: 'songBackground', value: '' }],
    ['save_setting', { key: 'songTitleColor', value: '#000000' }],
    ['save_setting', { key: 'songLyricsColor', value: '#000000' }],
  ]);
  await withApp(t, { home }, async (app) => {
    await presenterReady(app);
    await ok(app, 'reset_projection_window');
    await waitFor(() => projectionWindowId() === null, { message: 'the prepared window gone' });
    const before = webProcesses(app.pid);
    const drawnBefore = count(app, STANZA_DRAWN);
    const camera = screenshotsOfDummy1();
    t.after(() => rmSync(camera.dir, { recursive: true, force: true }));
    let stopped = [];
    try {
      await camera.more(1);
      await app.session.pressKeys(Keys.F5);
      // The new page's process is held still as soon as it shows up, so the window stands on the
      // screen as it is before its page paints (a process caught late only makes this weaker).
      stopped = await waitFor(() => {
        const fresh = webProcesses(app.pid).filter((p) => !before.includes(p));
        return fresh.length ? fresh : null;
      }, { interval: 10, message: 'the new page\'s web process' });
      for (const pid of stopped) process.kill(pid, 'SIGSTOP');
      await waitFor(() => {
        const id = projectionWindowId();
        return id && listWindows({ pid: app.pid }).some((w) => w.id === id && w.mapped);
      }, { message: 'the projection window mapped' });
      await camera.more(3);
      for (const pid of stopped) process.kill(pid, 'SIGCONT');
      stopped = [];
      await waitForMore(app, STANZA_DRAWN, drawnBefore);
      await waitShownAt(1280, 0, 1920, 1080);
      await camera.more(3);
    } finally {
      for (const pid of stopped) process.kill(pid, 'SIGCONT');
      await camera.stop();
    }
    const shots = camera.shots().slice(0, -1);
    const light = shots.map((f) => [f, lightest(join(camera.dir, f))]).filter(([, v]) => v > 8);
    assert.deepEqual(light, [], `pictures of DUMMY1 lighter than the black slide (of ${shots.length})`);
  });
});

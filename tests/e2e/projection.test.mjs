// A slide on its way to the projection window: delivered once the page is ready, the window
// shown over its monitor, above and focused, once the page has painted (never before), hidden,
// moved, closed from outside, its monitor unplugged, and its page's process killed.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { captureOnFailure, startApp, windowGeometry, withApp } from './lib/app.mjs';
import { shownAt, waitProjectionFocused } from './lib/presenter.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { recordEvents, seenEvents } from './lib/page.mjs';
import { closeWindowById, outputOff, outputOn, projectionWindowId, webProcesses, xdotoolGeometry } from './lib/x11.mjs';

const PROJECTION_TITLE = 'Cantrela.app — Projeção';

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.equal(r.error, undefined, `${cmd}: ${r.error}`);
  return r.value;
}

const song = (monitor, title = '1. Louvor') => ({
  monitor,
  title,
  content: 'Santo, santo, santo',
  background: '/backgrounds/bg-song.png',
  itemType: 'song',
  titleSize: 48,
  lyricsSize: 64,
  titleArea: [0, 0, 100, 15],
});
const empty = (monitor) => ({
  monitor,
  title: '',
  content: '',
  background: '/backgrounds/bg-song.png',
  itemType: 'empty',
});

const lines = (app, text) =>
  app
    .stdout()
    .split('\n')
    .filter((l) => l.includes(text)).length;

// The page has booted, its prewarm has settled, and no projection window is left.
async function fresh(app) {
  await waitFor(
    () => app.db("SELECT count(*) AS n FROM telemetry_events WHERE event_type = 'boot.completed'")[0].n > 0,
    { message: 'the page to finish its start' },
  );
  await recordEvents(app);
  await ok(app, 'reset_projection_window');
  await waitFor(async () => !(await ok(app, 'plugin:window|get_all_windows')).includes('projection'), {
    message: 'no projection window after the reset',
  });
  await waitFor(() => projectionWindowId() === null, { message: 'the old window gone from the display' });
}

// The projection window as the page's window manager makes it: hidden at DUMMY1's origin.
async function pageMakesWindow(app, { url = 'index.html#/none', visible = false } = {}) {
  await ok(app, 'plugin:webview|create_webview_window', {
    options: {
      label: 'projection',
      url,
      title: PROJECTION_TITLE,
      x: 1280,
      y: 0,
      width: 1920,
      height: 1080,
      visible,
      decorations: false,
      alwaysOnTop: true,
      focus: false,
      resizable: false,
    },
  });
  return waitFor(() => projectionWindowId(), { message: 'the projection window on the display' });
}

const mapped = (id) => windowGeometry(id)?.mapped === true;

async function updates(app) {
  return (await seenEvents(app, 'update_projection')).map((e) => e.payload);
}

// The payloads as the page holds them, written back as JSON text (WebDriver reorders keys).
async function updateTexts(app) {
  return app.session.execute(`return (window.__seenEvents ?? [])
    .filter((e) => e.event === 'update_projection').map((e) => JSON.stringify(e.payload));`);
}

async function closedReasons(app) {
  return (await seenEvents(app, 'projection-closed')).map((e) => e.payload.reason);
}

// Exactly over DUMMY1, above the main window, holding the focus.
async function waitShownOnDummy1(id) {
  await waitFor(() => shownAt(id, 1280, 0, 1920, 1080), {
    message: 'the projection over DUMMY1, above the main window',
  });
  await waitProjectionFocused();
}

// The page of a window made here (not the projection page) says it has drawn the last slide.
async function paintAck(app, token) {
  await ok(app, 'plugin:event|emit', { event: 'projection-painted', payload: { token } });
}

// E1 up to the song delivered with token 1 (the page said it is ready).
async function songToHiddenWindow(app) {
  await fresh(app);
  const id = await pageMakesWindow(app);
  await ok(app, 'project_slide', empty('DUMMY1'));
  await app.waitForOutput('[projection] Sincronizando monitor state com janela existente (frontend prewarm)');
  await app.waitForOutput('[projection] Fallback: emitindo payload após 500ms sem ready-signal');
  assert.equal(mapped(id), false, 'the placeholder leaves the window hidden');
  assert.deepEqual(app.db("SELECT value FROM settings WHERE key = 'last_projected_monitor'"), [{ value: 'DUMMY1' }]);
  await waitFor(async () => (await updates(app)).length === 1, { message: 'the placeholder delivered' });
  assert.equal('token' in (await updates(app))[0], false);

  await ok(app, 'plugin:event|emit', { event: 'projection-ready', payload: {} });
  await app.waitForOutput('[projection] projection-ready recebido');
  await ok(app, 'project_slide', song('DUMMY1'));
  await waitFor(async () => (await updates(app)).length === 2, { message: 'the song delivered' });
  const [, text] = await updateTexts(app);
  assert.ok(text.endsWith(',"bible_background":null,"token":1}'), text);
  assert.ok(text.startsWith('{"title":"1. Louvor","content":"Santo, santo, santo",'), text);
  return id;
}

test('E1 a song reaches the hidden window and the paint acknowledgement shows it', async (t) => {
  await withApp(t, {}, async (app) => {
    const id = await songToHiddenWindow(app);
    await ok(app, 'plugin:event|emit', { event: 'projection-painted', payload: { token: 1 } });
    await app.waitForOutput('[projection] Paint-ack recebido (token=1), exibindo janela');
    await waitShownOnDummy1(id);
    await sleep(900);
    assert.equal(lines(app, 'Fallback: show'), 0, 'shown by the acknowledgement, not the fall-back');
  });
});

// A page that does not say it has drawn the slide (still loading, on a busy machine) leaves the
// window hidden: shown any earlier, it would hold black on the big screen.
test('E2 without the paint acknowledgement the window is never shown', async (t) => {
  await withApp(t, {}, async (app) => {
    const id = await songToHiddenWindow(app);
    await sleep(3000);
    assert.equal(mapped(id), false, 'hidden without the acknowledgement');
    assert.equal(lines(app, 'Fallback: show'), 0);
    await paintAck(app, 1);
    await waitShownOnDummy1(id);
  });
});

test('E3 closing hides the window; a slide for the other monitor destroys it silently', async (t) => {
  await withApp(t, {}, async (app) => {
    const id = await songToHiddenWindow(app);
    await ok(app, 'plugin:event|emit', { event: 'projection-painted', payload: { token: 1 } });
    await waitShownOnDummy1(id);

    await ok(app, 'close_projection');
    await waitFor(() => !mapped(id), { message: 'the projection hidden' });
    await waitFor(async () => (await closedReasons(app)).length === 1, { message: 'projection-closed' });
    assert.deepEqual(await closedReasons(app), ['hidden']);
    assert.equal(await ok(app, 'get_current_slide'), null);
    assert.equal(projectionWindowId(), id, 'hidden, not destroyed');

    await ok(app, 'project_slide', song('DUMMY1', '2. Outro'));
    await waitFor(async () => (await updates(app)).length === 3, { message: 'the next song' });
    assert.ok((await updateTexts(app))[2].endsWith('"token":2}'));
    await paintAck(app, 2);
    await waitShownOnDummy1(id);

    await ok(app, 'project_slide', song('DUMMY0'));
    await app.waitForOutput('[projection] Monitor mudou, destruindo janela antiga');
    await waitFor(() => projectionWindowId() === null, { message: 'the window destroyed' });
    await sleep(700);
    assert.deepEqual(await closedReasons(app), ['hidden'], 'nothing announced for our own destruction');
    assert.deepEqual(app.db("SELECT value FROM settings WHERE key = 'last_projected_monitor'"), [{ value: 'DUMMY0' }]);
    assert.equal((await ok(app, 'get_current_slide')).title, '1. Louvor');
  });
});

test('E4 a window closed from outside is announced; one removed by the reset is not', async (t) => {
  await withApp(t, {}, async (app) => {
    await fresh(app);
    let id = await pageMakesWindow(app, { visible: true });
    await ok(app, 'project_slide', song('DUMMY1'));
    await app.waitForOutput('[projection] Fallback: emitindo payload após 500ms sem ready-signal');
    await paintAck(app, 1);
    await waitFor(() => mapped(id), { message: 'the page-made window shown' });
    closeWindowById(id);
    await waitFor(async () => (await closedReasons(app)).length === 1, { message: 'projection-closed' });
    assert.deepEqual(await closedReasons(app), ['destroyed']);
    await app.waitForOutput('[projection] Janela de projeção destruída, emitindo evento projection-closed');
    await ok(app, 'project_slide', song('DUMMY1'));
    await app.waitForOutput("current_monitor='', requested='DUMMY1'");
    assert.ok(app.running(), 'the main window stays');

    // Asked visible by the page, the window still waits for a slide its page has drawn.
    id = await pageMakesWindow(app, { visible: true });
    await sleep(1000);
    assert.equal(mapped(id), false, 'a page cannot show it by itself');
    await ok(app, 'reset_projection_window');
    await waitFor(() => projectionWindowId() === null, { message: 'the window destroyed' });
    await sleep(700);
    assert.deepEqual(await closedReasons(app), ['destroyed'], 'the reset announces nothing');
  });
});

test('E5 unplugging the projection monitor ends the projection and takes its window', async (t) => {
  t.after(() => outputOn('DUMMY1', '1920x1080', 1280, 0));
  await withApp(t, {}, async (app) => {
    const id = await songToHiddenWindow(app);
    await paintAck(app, 1);
    await waitShownOnDummy1(id);
    outputOff('DUMMY1');
    await app.waitForOutput('[projection] Monitor da projeção removido: DUMMY1');
    await waitFor(() => projectionWindowId() === null, { message: 'the projection window gone' });
    await waitFor(async () => (await closedReasons(app)).length > 0, { message: 'projection-closed' });
    assert.deepEqual(await closedReasons(app), ['destroyed']);
    assert.equal(await ok(app, 'get_current_slide'), null);
    outputOn('DUMMY1', '1920x1080', 1280, 0);
    await waitFor(async () => (await ok(app, 'get_monitors')).length === 2, { message: 'DUMMY1 back' });
  });
});

// Runs `body` with WebDriver on the page of the window labelled `label` (found by the label the
// shell gives each page, since the order of the handles varies), then comes back.
async function onPage(app, label, body) {
  const s = app.session;
  const home = await s.windowHandle();
  try {
    const handle = await waitFor(
      async () => {
        for (const h of await s.windowHandles()) {
          await s.switchToWindow(h);
          if ((await s.execute('return window.__CANTRELA__ && window.__CANTRELA__.label;')) === label) return h;
        }
        return null;
      },
      { message: `the page of "${label}"` },
    );
    await s.switchToWindow(handle);
    return await body(s);
  } finally {
    await s.switchToWindow(home);
  }
}

test('the hidden projection page keeps its timers at full rate', async (t) => {
  await withApp(t, {}, async (app) => {
    await fresh(app);
    const id = await pageMakesWindow(app, { url: 'index.html#/projection' });
    const { visibility, ticks } = await onPage(app, 'projection', (s) =>
      s.executeAsync(`
      const done = arguments[arguments.length - 1];
      let ticks = 0;
      const timer = setInterval(() => { ticks += 1; }, 10);
      setTimeout(() => { clearInterval(timer); done({ visibility: document.visibilityState, ticks }); }, 2000);`),
    );
    assert.equal(mapped(id), false);
    assert.equal(visibility, 'hidden');
    // A throttled hidden page runs such a timer about once a second; a busy machine only delays it.
    assert.ok(ticks >= 10, `${ticks} ticks of a 10 ms timer in two seconds`);
  });
});

// The projection page's own console line (on the program's output under automation) once it runs.
const PAGE_READY_LINE = 'CONSOLE LOG [projection] Emitindo projection-ready';
const RELOAD_LINE = '[shell] recarregando a página após o fim do seu processo: app://localhost/index.html#/projection';

// WebKit ends the WebDriver session when the process of a page it drives dies, so from the kill
// on the scenario reads only the program's log, its processes and the display. Only the page's own
// process is killed, and only once the page runs in it: WebKit ends the whole program when a process
// it is still launching dies (it waits for the new process to report itself, and a process that
// dies first is fatal to it).
test('E6 a projection page whose web process dies is loaded again, once a minute at most', async (t) => {
  await withApp(t, {}, async (app) => {
    await fresh(app);
    // The reset projection's process may still be ending: wait until only the main page's is left.
    const before = await waitFor(
      () => {
        const w = webProcesses(app.pid);
        return w.length === 1 && w;
      },
      { message: "only the main page's web process" },
    );
    const readyLines = () =>
      `${app.stdout()}\n${app.stderr()}`.split('\n').filter((l) => l.includes(PAGE_READY_LINE)).length;
    const readyAtFirst = readyLines();
    const id = await pageMakesWindow(app, { url: 'index.html#/projection' });
    await ok(app, 'project_slide', song('DUMMY1'));
    await waitShownOnDummy1(id);
    await waitFor(() => readyLines() > readyAtFirst, { message: 'the projection page ready' });
    const newSince = (...known) => webProcesses(app.pid).filter((p) => !known.flat().includes(p));
    const created = newSince(before);
    assert.equal(created.length, 1, `one web process of its own for the projection view: ${created}`);
    const readyBefore = readyLines();

    process.kill(created[0], 'SIGKILL');
    await app.waitForOutput('[shell] processo da página terminou (motivo 0): app://localhost/index.html#/projection');
    await app.waitForOutput(RELOAD_LINE);
    // The page loads again in a process of its own and says so; the main page's process was left alone.
    await waitFor(() => readyLines() > readyBefore, { message: 'the reloaded page ready' });
    const second = newSince(before, created);
    assert.equal(second.length, 1, `one web process for the reloaded page: ${second}`);
    assert.ok(
      before.every((p) => webProcesses(app.pid).includes(p)),
      "the main page's process lives",
    );
    assert.ok(mapped(id), 'the window stays');
    assert.ok(app.running());

    process.kill(second[0], 'SIGKILL');
    await app.waitForOutput(
      '[shell] processo da página terminou de novo em menos de um minuto; a página não será recarregada',
    );
    await sleep(2000);
    assert.equal(lines(app, RELOAD_LINE), 1, 'no third load');
    assert.ok(app.running());
  });
});

// A web process that dies before it has reported itself to WebKit makes WebKit end the whole
// program ("readPIDFromPeer: Unexpected short read"); no setting of WebKit's launcher avoids it.
// Whichever way it goes (the kill may also land after the launch), the data folder is left sound
// and the next start opens it as it was.
test('a web process killed while it is launched leaves the data folder sound for the next start', async (t) => {
  const first = await startApp();
  t.after(() => first.stop());
  await captureOnFailure(t.name, first, async () => {
    await fresh(first);
    await ok(first, 'project_slide', empty('DUMMY1'));
    await waitFor(() => first.db("SELECT value FROM settings WHERE key = 'last_projected_monitor'").length === 1, {
      message: 'the monitor remembered',
    });
    await ok(first, 'reset_projection_window');
    await waitFor(() => projectionWindowId() === null, { message: 'the window gone' });
    const before = webProcesses(first.pid);
    // The new view's process is killed the moment it appears, while WebKit still launches it.
    const asked = pageMakesWindow(first).catch(() => null);
    let killed = null;
    await waitFor(
      async () => {
        const found = webProcesses(first.pid).filter((p) => !before.includes(p));
        if (found.length) {
          process.kill(found[0], 'SIGKILL');
          killed = found[0];
        }
        return killed !== null;
      },
      { interval: 1, message: "the new view's web process" },
    );
    await waitFor(() => !first.running() || first.stdout().includes('[shell] processo da página terminou'), {
      message: 'the program ended, or its page told of the dead process',
    });
    if (!first.running()) {
      t.diagnostic(`WebKit ended the program: ${JSON.stringify(first.exitStatus())}`);
      assert.match(first.stderr(), /readPIDFromPeer/);
    } else {
      t.diagnostic('the program went on');
      await asked;
    }
  });
  await first.stop();

  const boots = (app) => app.db("SELECT count(*) AS n FROM telemetry_events WHERE event_type = 'boot.completed'")[0].n;
  const booted = boots(first);
  await withApp(t, { home: first.home }, async (second) => {
    await waitFor(() => boots(second) > booted, { message: 'the second start completed' });
    assert.deepEqual(second.db('PRAGMA integrity_check'), [{ integrity_check: 'ok' }]);
    assert.deepEqual(second.db("SELECT value FROM settings WHERE key = 'last_projected_monitor'"), [
      { value: 'DUMMY1' },
    ]);
  });
});

test('a shown projection window asked onto the other monitor and full screen covers that monitor', async (t) => {
  await withApp(t, {}, async (app) => {
    const id = await songToHiddenWindow(app);
    await paintAck(app, 1);
    await waitShownOnDummy1(id);
    await ok(app, 'plugin:window|set_position', { label: 'projection', value: { x: 0, y: 0 } });
    await ok(app, 'plugin:window|set_fullscreen', { label: 'projection', value: true });
    await waitFor(
      () => {
        const g = xdotoolGeometry(id);
        return g && g.x === 0 && g.y === 0 && g.width === 1280 && g.height === 720;
      },
      { message: 'the projection over DUMMY0' },
    );
  });
});

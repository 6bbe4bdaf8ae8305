// The native shell as the operator and the pages meet it: the main window on the operator's
// monitor, one running instance, the page bridge and its checks, local files, the monitor
// list, the projection window's life, start-up failure and the page policy.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync,
  closeSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  renameSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  activeWindowTitle,
  appBinary,
  closeWindow,
  freePort,
  listWindows,
  makeHome,
  runApp,
  waitForWindow,
  windowGeometry,
  windowState,
  withApp,
  captureOnFailure,
} from './lib/app.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { fittedMainSize } from './lib/frame.mjs';
import { recordEvents, seenEvents } from './lib/page.mjs';
import { focusedWindow, projectionWindowId, closeWindowById } from './lib/x11.mjs';

const MAIN_TITLE = 'Cantrela.app';
const PROJECTION_TITLE = 'Cantrela.app — Projeção';

// The projection window once mapped: { id, x, y, width, height }. No window manager manages it,
// so it is found on the display by its name.
const projectionMapped = () => {
  const id = projectionWindowId();
  const g = id === null ? null : windowGeometry(id);
  return g?.mapped ? { id, ...g } : null;
};
const waitProjectionMapped = () => waitFor(projectionMapped, { message: 'the projection window mapped' });

// The page has finished its start: the interface reports it in its usage events; the bridge
// test page shows its first answer.
async function waitForBoot(app) {
  await waitFor(
    async () => {
      const bridgePage = await app.session.execute('return Boolean(window.cantrelaBridge);');
      if (bridgePage)
        return (await app.session.execute('return document.getElementById("status").textContent;')).startsWith(
          'Pronto',
        );
      return app.db("SELECT count(*) AS n FROM telemetry_events WHERE event_type = 'boot.completed'")[0].n > 0;
    },
    { message: 'the page to finish its start' },
  );
}

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.equal(r.error, undefined, `${cmd}: ${r.error}`);
  return r.value;
}

function windowIcon(id) {
  return execFileSync('xprop', ['-id', id, '_NET_WM_ICON'], { encoding: 'utf8' }).split('\n')[0];
}

function privateDir(prefix) {
  const dir = mkdtempSync(join(process.env.TMPDIR ?? '/tmp', prefix));
  chmodSync(dir, 0o700);
  return dir;
}

// The program started by hand, as from the desktop (no automation, so one instance per user).
function startPlain(home, env = {}) {
  const dir = privateDir('plain-');
  const out = openSync(join(dir, 'out.log'), 'a');
  const child = spawn(appBinary(), [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local', 'share'), ...env },
    stdio: ['ignore', out, out],
  });
  closeSync(out);
  const exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));
  return {
    pid: child.pid,
    output: () => readFileSync(join(dir, 'out.log'), 'utf8'),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

test('S1 a fresh start opens the main window on the operator monitor', async (t) => {
  await withApp(t, {}, async (app) => {
    const win = await waitForWindow(MAIN_TITLE, { pid: app.pid });
    const fitted = fittedMainSize(win);
    assert.deepEqual([win.width, win.height], fitted);
    assert.ok(win.x >= 0 && win.x + win.width <= 1280, `on DUMMY0: ${JSON.stringify(win)}`);
    assert.ok(win.y >= 0 && win.y < 720, `on DUMMY0: ${JSON.stringify(win)}`);
    assert.match(windowIcon(win.id), /Icon \(128 x 128\)/);
    // Not maximisable: a maximise request leaves it as it was.
    execFileSync('wmctrl', ['-i', '-r', win.id, '-b', 'add,maximized_vert,maximized_horz']);
    // The program undoes a maximisation the window manager makes anyway: on a busy machine that
    // takes a while, so the window is waited for until it stands as it was.
    await sleep(500);
    let after;
    await waitFor(
      () => {
        after = listWindows({ pid: app.pid }).find((w) => w.id === win.id);
        return (
          after.width === fitted[0] && after.height === fitted[1] && !after.state.some((s) => s.startsWith('MAXIMIZED'))
        );
      },
      { message: `the window back at ${fitted.join('x')}` },
    );

    await app.waitForOutput(`[setup] Tela: 1280x720 (scale 1.00) → Janela: ${fitted.join('x')}`, { stream: 'stdout' });
    assert.deepEqual(app.db("SELECT value FROM meta WHERE key = 'schema_version'"), [{ value: '8' }]);
    assert.deepEqual(app.db('SELECT name FROM collections ORDER BY name'), [
      { name: 'Avulsos' },
      { name: 'CIA' },
      { name: 'Coletânea' },
    ]);
  });
});

test('S2 a second launch brings the running window back and ends', async (t) => {
  const home = makeHome();
  const first = startPlain(home);
  t.after(() => first.stop());
  let other;
  t.after(() => other?.stop());
  await captureOnFailure(t.name, null, async () => {
    const win = await waitForWindow(MAIN_TITLE, { pid: first.pid });
    execFileSync('xdotool', ['windowminimize', '--sync', String(Number(win.id))]);
    await waitFor(() => windowState(win.id).includes('HIDDEN'), { message: 'the window to be minimised' });

    // It hands over and ends (runApp's limit catches one that stays).
    const second = runApp([], { env: { HOME: home } });
    assert.equal(second.code, 0, second.stderr);
    await waitFor(() => !windowState(win.id).includes('HIDDEN') && activeWindowTitle() === MAIN_TITLE, {
      message: 'the first window active again',
    });
    assert.equal(listWindows().filter((w) => w.title === MAIN_TITLE).length, 1, 'no second window');

    // Another runtime folder is another session: no hand-over.
    other = startPlain(makeHome(), { XDG_RUNTIME_DIR: privateDir('runtime-') });
    await waitForWindow(MAIN_TITLE, { pid: other.pid });
    assert.ok(first.output().includes('[setup] Tela:'), first.output());
  });
});

test('S3 and S4 the page bridge, its access control and the data-folder files', async (t) => {
  const home = makeHome();
  const data = join(home, '.cantrela');
  mkdirSync(join(data, 'images'), { recursive: true });
  writeFileSync(join(data, 'images', 'nota.txt'), '0123456789 e mais um pouco');
  writeFileSync(join(home, '.bashrc'), 'export SEGREDO=1\n');
  symlinkSync(join(home, '.bashrc'), join(data, 'images', 'atalho.txt'));

  await withApp(t, { home }, async (app) => {
    const init = await ok(app, 'init_database');
    assert.deepEqual(
      init.collections.map((c) => c.name),
      ['Avulsos', 'CIA', 'Coletânea'],
    );

    const refused = await app.invoke('plugin:window|set_always_on_bottom', { label: 'main', value: true });
    assert.equal(refused.error, 'Command plugin:window|set_always_on_bottom not allowed by ACL');
    assert.equal((await app.invoke('no_such_command')).error, 'Command no_such_command not found');
    // A command that runs on a worker answers the page too (nobody listens on the checked address).
    assert.equal(await ok(app, 'check_connectivity'), false);

    // Events a page emits come back to every page, the sender included.
    await recordEvents(app);
    assert.equal(typeof (await ok(app, 'plugin:event|listen', { event: 'teste' })), 'number');
    await ok(app, 'plugin:event|emit', { event: 'teste', payload: { texto: 'olá' } });
    await waitFor(async () => (await seenEvents(app, 'teste')).length === 1, { message: 'the emitted event' });
    assert.deepEqual((await seenEvents(app, 'teste'))[0].payload, { texto: 'olá' });

    const bytes = await ok(app, 'plugin:fs|read_file', { path: join(data, 'images', 'nota.txt') });
    assert.equal(Buffer.from(bytes, 'base64').toString(), '0123456789 e mais um pouco');
    for (const path of [join(home, '.bashrc'), join(data, 'images', 'atalho.txt'), join(data, '..', '.bashrc')]) {
      const r = await app.invoke('plugin:fs|read_file', { path });
      assert.equal(r.error, `Caminho não permitido: ${path}`);
    }

    const asset = (path) => 'asset://localhost/' + encodeURIComponent(path);
    const part = await app.session.evaluate(
      `fetch(arguments[0], { headers: { Range: 'bytes=0-9' } })
      .then(async (r) => ({ status: r.status, range: r.headers.get('Content-Range'), text: await r.text() }))`,
      asset(join(data, 'images', 'nota.txt')),
    );
    assert.deepEqual(part.value, { status: 206, range: 'bytes 0-9/26', text: '0123456789' });
    for (const path of [join(home, '.bashrc'), join(data, 'images', 'atalho.txt')]) {
      const r = await app.session.evaluate('fetch(arguments[0]).then((r) => r.status)', asset(path));
      assert.equal(r.value, 403, path);
    }
  });
});

test('S5 the monitor list names both monitors', async (t) => {
  await withApp(t, {}, async (app) => {
    assert.deepEqual(await ok(app, 'get_monitors'), [
      {
        name: 'DUMMY0',
        label: 'DUMMY0 (1280x720)',
        width: 1280,
        height: 720,
        scale_factor: 1,
        position_x: 0,
        position_y: 0,
      },
      {
        name: 'DUMMY1',
        label: 'DUMMY1 (1920x1080)',
        width: 1920,
        height: 1080,
        scale_factor: 1,
        position_x: 1280,
        position_y: 0,
      },
    ]);
  });
});

test('S6 the projection window built in advance, hidden, reset and closed from outside', async (t) => {
  await withApp(t, {}, async (app) => {
    await waitForBoot(app);
    await recordEvents(app);
    await ok(app, 'reset_projection_window');
    await waitFor(async () => !(await ok(app, 'plugin:window|get_all_windows')).includes('projection'), {
      message: 'no projection window after the reset',
    });

    await ok(app, 'prewarm_projection');
    await app.waitForOutput("[projection] Pré-aquecendo projeção no monitor 'DUMMY0' em (0, 0), tamanho 1280x720");
    assert.ok((await ok(app, 'plugin:window|get_all_windows')).includes('projection'));
    assert.equal(projectionMapped(), null, 'hidden');
    await ok(app, 'prewarm_projection');
    await app.waitForOutput('[projection] prewarm: janela já existe, ignorando');

    await ok(app, 'close_projection');
    await waitFor(async () => (await seenEvents(app, 'projection-closed')).length === 1, {
      message: 'projection-closed',
    });
    assert.deepEqual((await seenEvents(app, 'projection-closed'))[0].payload, { reason: 'hidden' });

    await ok(app, 'reset_projection_window');
    assert.ok(!(await ok(app, 'plugin:window|get_all_windows')).includes('projection'));
    await sleep(700);
    assert.equal((await seenEvents(app, 'projection-closed')).length, 1, 'nothing announced after the reset');

    await ok(app, 'prewarm_projection');
    await ok(app, 'plugin:window|show', { label: 'projection' });
    const shown = await waitProjectionMapped();
    assert.deepEqual([shown.x, shown.y, shown.width, shown.height], [0, 0, 1280, 720]);
    closeWindowById(shown.id);
    await waitFor(async () => (await seenEvents(app, 'projection-closed')).length === 2, {
      message: 'the second projection-closed',
    });
    assert.deepEqual((await seenEvents(app, 'projection-closed'))[1].payload, { reason: 'destroyed' });
    assert.ok(!(await ok(app, 'plugin:window|get_all_windows')).includes('projection'));
    await app.waitForOutput('[projection] Janela de projeção destruída, emitindo evento projection-closed');
    assert.ok(app.running(), 'the main window stays');
  });
});

test('pages create, find, place and destroy windows', async (t) => {
  await withApp(t, {}, async (app) => {
    await waitForBoot(app);
    await ok(app, 'reset_projection_window');
    const outside = await app.invoke('plugin:webview|create_webview_window', {
      options: { label: 'x', url: 'https://example.com/' },
    });
    assert.equal(outside.error, 'Endereço fora do app: https://example.com/');

    const options = {
      label: 'projection',
      url: 'index.html#/projection',
      title: PROJECTION_TITLE,
      x: 1280,
      y: 0,
      width: 1920,
      height: 1080,
      decorations: false,
      visible: true,
      focus: false,
    };
    await ok(app, 'plugin:webview|create_webview_window', { options });
    assert.deepEqual(await ok(app, 'plugin:window|outer_position', { label: 'projection' }), { x: 1280, y: 0 });
    assert.deepEqual(await ok(app, 'plugin:window|get_all_windows'), ['main', 'projection']);
    assert.equal(
      (await app.invoke('plugin:webview|create_webview_window', { options })).error,
      'a window with label `projection` already exists',
    );
    // Asked visible, the projection window still stays hidden until it is shown.
    await waitFor(() => projectionWindowId() !== null, { message: 'the projection window on the display' });
    await sleep(500);
    assert.equal(projectionMapped(), null, 'hidden until shown');

    await ok(app, 'plugin:window|show', { label: 'projection' });
    await ok(app, 'plugin:window|set_fullscreen', { label: 'projection', value: true });
    await ok(app, 'plugin:window|set_focus', { label: 'projection' });
    const win = await waitProjectionMapped();
    assert.deepEqual([win.x, win.y, win.width, win.height], [1280, 0, 1920, 1080]);
    await waitFor(() => focusedWindow()?.title === PROJECTION_TITLE, { message: 'the projection focused' });

    await ok(app, 'plugin:window|destroy', { label: 'projection' });
    assert.deepEqual(await ok(app, 'plugin:window|get_all_windows'), ['main']);
    await waitFor(() => projectionWindowId() === null, { message: 'the window gone' });
    // The focus it held goes back to the main window.
    await waitFor(() => focusedWindow()?.title === MAIN_TITLE, { message: 'the main window focused again' });
  });
});

test('a window made again at once after its destruction is still found by its label', async (t) => {
  await withApp(t, {}, async (app) => {
    await waitForBoot(app);
    await ok(app, 'reset_projection_window');
    await ok(app, 'prewarm_projection');
    // The requests reach the shell together, so the old window is gone only after the new one
    // exists (the order of the two varies from run to run: the pair is tried a few times).
    const options = { label: 'projection', url: 'index.html#/projection', title: PROJECTION_TITLE, visible: false };
    for (let i = 0; i < 20; i++) {
      const answers = await app.session.evaluate(
        `Promise.all([
        window.webkit.messageHandlers.ipc.postMessage({ cmd: 'plugin:window|destroy', args: { label: 'projection' } }),
        window.webkit.messageHandlers.ipc.postMessage({ cmd: 'plugin:webview|create_webview_window', args: { options: arguments[0] } }),
        window.webkit.messageHandlers.ipc.postMessage({ cmd: 'prewarm_projection', args: {} }),
      ])`,
        options,
      );
      assert.deepEqual(answers, { value: [null, null, null] }, `round ${i}`);
    }
    await sleep(500);
    assert.deepEqual(await ok(app, 'plugin:window|get_all_windows'), ['main', 'projection']);
    await ok(app, 'close_projection');
    await ok(app, 'prewarm_projection');
    assert.equal(
      app
        .stdout()
        .split('\n')
        .filter((l) => l.includes('ERRO ao construir')).length,
      0,
    );
  });
});

test('closing the main window closes the projection window and ends the program', async (t) => {
  await withApp(t, {}, async (app) => {
    await ok(app, 'reset_projection_window');
    await ok(app, 'prewarm_projection');
    await ok(app, 'plugin:window|show', { label: 'projection' });
    await waitProjectionMapped();
    closeWindow(MAIN_TITLE);
    assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
    assert.equal(listWindows({ pid: app.pid }).length, 0);
  });
});

test('a restart runs the program file as it is now, as after an update', async (t) => {
  const dir = privateDir('bin-');
  const binary = join(dir, 'projecao-cantrela');
  copyFileSync(appBinary(), binary);
  chmodSync(binary, 0o755);
  const marker = join(dir, 'restarted');
  const env = { CANTRELA_RESOURCE_DIR: join(dirname(appBinary()), 'resources') };
  await withApp(t, { app: binary, env }, async (app) => {
    await ok(app, 'init_database');
    // An update writes the new program beside the old one and renames it over it.
    const next = join(dir, 'next');
    writeFileSync(next, `#!/bin/sh\nprintf '%s\\n' "$@" > '${marker}'\n`);
    chmodSync(next, 0o755);
    renameSync(next, binary);
    await app.session
      .execute(
        "window.webkit.messageHandlers.ipc.postMessage({ cmd: 'plugin:process|restart', args: {} }); return null;",
      )
      .catch(() => {
        /* the page may be gone before it answers */
      });
    assert.deepEqual(await app.waitForExit(), { code: 0, signal: null });
    assert.ok(existsSync(marker), 'the new program ran');
    assert.match(readFileSync(marker, 'utf8'), /^--automation$/m);
  });
});

test('S7 a failing migration ends the start with status 101', async () => {
  const home = makeHome();
  mkdirSync(join(home, '.cantrela'));
  execFileSync('sqlite3', [
    join(home, '.cantrela', 'chorel.db'),
    `
    CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT); INSERT INTO meta VALUES ('schema_version', '1');
    CREATE TABLE collections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL, type TEXT, lang TEXT);
    CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, content TEXT NOT NULL, collection_id INTEGER NOT NULL);
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE songs_fts (title, content);`,
  ]);
  // Under automation no dialog waits for a person: the start ends at once.
  const r = runApp(['--automation'], { env: { HOME: home } });
  assert.equal(r.code, 101, r.stderr);
  assert.match(
    r.stderr,
    /Failed to setup app: error encountered during setup hook: Erro nas migrações: Erro ao aplicar migração v2: /,
  );
  assert.match(r.stdout, /\[migrations\] Versão atual do schema: 1/);
});

test('S8 the views stay on the program origin', async (t) => {
  await withApp(t, {}, async (app) => {
    const port = await freePort();
    const foreign = `http://127.0.0.1:${port}/pagina.html`;
    await app.session.execute('location.href = arguments[0];', foreign);
    await app.waitForOutput(`[shell] navegação recusada: ${foreign}`, { stream: 'stdout' });
    await app.session.execute('window.open(arguments[0]);', foreign);
    await sleep(300);
    assert.match(await app.session.currentUrl(), /^app:\/\/localhost\//);
    assert.equal(listWindows({ pid: app.pid }).length, 1, 'no new window');
    // Still our page: the bridge answers.
    assert.ok(Array.isArray((await ok(app, 'init_database')).collections));
  });
});

test('S9 no content-security-policy violation during boot', async (t) => {
  await withApp(t, {}, async (app) => {
    await waitForBoot(app);
    await sleep(500);
    const violations = await app.session.execute('return window.__CANTRELA_CSP_VIOLATIONS__;');
    assert.deepEqual(violations, []);
    const policy = await app.session.evaluate(
      'fetch("/index.html").then((r) => r.headers.get("Content-Security-Policy"))',
    );
    const page = await app.session.execute(
      'return document.querySelector(\'meta[http-equiv="Content-Security-Policy"]\').content;',
    );
    assert.equal(policy.value, page, 'the header and the page carry the same policy');
  });
});

test('the open dialog: the native chooser, and the answer file of the tests', async (t) => {
  const options = {
    multiple: true,
    title: 'Escolher imagens',
    filters: [{ name: 'Imagens', extensions: ['png', 'jpg'] }],
  };
  await withApp(t, {}, async (app) => {
    await app.session.execute(
      `window.__dialog = null;
      window.webkit.messageHandlers.ipc.postMessage({ cmd: 'plugin:dialog|open', args: { options: arguments[0] } })
        .then((value) => { window.__dialog = { value }; }, (e) => { window.__dialog = { error: e.message }; });`,
      options,
    );
    await waitForWindow('Escolher imagens', { pid: app.pid });
    closeWindow('Escolher imagens');
    await waitFor(async () => app.session.execute('return window.__dialog;'), { message: 'the dialog answer' });
    assert.deepEqual(await app.session.execute('return window.__dialog;'), { value: null });
  });

  const answer = join(privateDir('dialog-'), 'answer.json');
  writeFileSync(answer, JSON.stringify(['/fotos/culto.png', '/fotos/ceia.jpg']));
  await withApp(t, { env: { CANTRELA_TEST_DIALOG: answer } }, async (app) => {
    assert.deepEqual(await ok(app, 'plugin:dialog|open', { options }), ['/fotos/culto.png', '/fotos/ceia.jpg']);
    const logged = await app.waitForOutput('[dialog] open ', { stream: 'stdout' });
    assert.deepEqual(JSON.parse(logged.slice('[dialog] open '.length)), options);
    // Flags of another type are not set, and the program goes on.
    assert.deepEqual(await ok(app, 'plugin:dialog|open', { options: { multiple: 'sim', directory: 1 } }), [
      '/fotos/culto.png',
      '/fotos/ceia.jpg',
    ]);
    assert.ok(app.running(), 'the program goes on');
  });
});

test('the projection ends when its monitor goes away, and its window with it', async (t) => {
  await withApp(t, {}, async (app) => {
    await waitForBoot(app);
    await recordEvents(app);
    await ok(app, 'reset_projection_window');
    await ok(app, 'save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' });
    await ok(app, 'prewarm_projection');
    await ok(app, 'plugin:window|show', { label: 'projection' });
    await ok(app, 'plugin:window|set_fullscreen', { label: 'projection', value: true });
    const shown = await waitProjectionMapped();
    assert.deepEqual([shown.x, shown.y, shown.width, shown.height], [1280, 0, 1920, 1080]);

    t.after(async () => {
      execFileSync('xrandr', ['--output', 'DUMMY1', '--mode', '1920x1080', '--pos', '1280x0']);
      await waitFor(() => execFileSync('xrandr', ['--listmonitors'], { encoding: 'utf8' }).includes('DUMMY1'), {
        message: 'DUMMY1 back',
      });
    });
    execFileSync('xrandr', ['--output', 'DUMMY1', '--off']);
    await waitFor(async () => (await seenEvents(app, 'projection-closed')).length === 1, {
      message: 'projection-closed',
    });
    assert.deepEqual((await seenEvents(app, 'projection-closed'))[0].payload, { reason: 'destroyed' });
    await app.waitForOutput('[projection] Monitor da projeção removido: DUMMY1');
    await waitFor(() => projectionWindowId() === null, { message: 'the projection window gone' });
    assert.equal(listWindows({ pid: app.pid }).find((w) => w.title === MAIN_TITLE)?.mapped, true);
  });
});

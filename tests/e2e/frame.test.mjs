// The main window's frame as the operator meets it: the boot splash, the navigation rail,
// the side header, the theme, and what the start records in the usage-event queue.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, captureOnFailure, queryDb, startApp, waitForWindow, withApp } from './lib/app.mjs';
import { fittedMainSize } from './lib/frame.mjs';
import { waitFor } from './lib/webdriver.mjs';

const MAIN_TITLE = 'Cantrela.app';
const TABS = ['Louvor', 'Bíblia', 'Galeria', 'Relógio', 'Editar'];
const VERSION_PAYLOAD = '{"app_version":"0.3.2"}';

const byText = (tag, text) => `//${tag}[normalize-space(.)="${text}"]`;

function events(app, type) {
  return app.db(`SELECT id, event_type, payload FROM telemetry_events
    WHERE event_type = '${type}' ORDER BY id`);
}

function setting(app, key) {
  return app.db(`SELECT value FROM settings WHERE key = '${key}'`)[0]?.value;
}

// The rail is drawn once the stores are loaded; "boot.completed" follows the start's last step.
async function waitForFrame(app) {
  await app.session.waitForElement(byText('button', 'Louvor'));
  await waitFor(() => events(app, 'boot.completed').length > 0, { message: 'boot.completed' });
}

// Name and state of every button of the navigation rail, by accessible name (or its text).
function railButtons(app) {
  return app.session.execute(`return [...document.querySelectorAll('nav button')].map((b) => ({
    name: (b.getAttribute('aria-label') || b.textContent).trim(),
    current: b.getAttribute('aria-current'),
    pressed: b.getAttribute('aria-pressed'),
  }));`);
}

// The rail's tabs marked current (the settings panel's section list, a labelled nav, marks its own).
async function currentTabs(app) {
  return app.session.execute(
    'return [...document.querySelectorAll(\'nav:not([aria-label]) [aria-current="page"]\')].map((e) => e.textContent.trim());',
  );
}

async function sideHeader(app) {
  const header = await app.session.find('aside header');
  return [await (await header.find('h2')).text(), await (await header.find('p')).text()];
}

function htmlClasses(app) {
  return app.session.execute('return [...document.documentElement.classList];');
}

// Lightness (0 to 1) of an "rgb(r, g, b)" colour.
function lightness(colour) {
  const [r, g, b] = colour.match(/\d+/g).map(Number);
  return (Math.max(r, g, b) + Math.min(r, g, b)) / 2 / 255;
}

// PNG width and height from its header.
function pngSize(file) {
  const png = readFileSync(file);
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

test('U1 U2 the boot shows the splash, then the frame on "Louvor", dark, and records the start', async (t) => {
  await withApp(t, {}, async (app) => {
    const s = app.session;
    const splash = await s.waitForElement('[role="progressbar"][aria-label="Carregando app"]', { interval: 20 });
    assert.equal(await splash.attribute('aria-valuemax'), '100');
    await waitFor(async () => (await s.findAll('[role="progressbar"]')).length === 0, { message: 'the splash to go' });
    await waitForFrame(app);

    const rail = await railButtons(app);
    for (const name of [...TABS, 'Opções', 'Suporte', 'Mudar para tema claro']) {
      assert.ok(
        rail.some((b) => b.name === name),
        `rail button ${name}: ${JSON.stringify(rail)}`,
      );
    }
    for (const name of [...TABS, 'Opções', 'Suporte']) {
      assert.ok(await (await s.findXPath(byText('button', name))).displayed(), name);
    }
    // The rail draws its labels in upper case.
    assert.equal(await (await s.findXPath(byText('button', 'Louvor'))).text(), 'LOUVOR');
    assert.ok(await (await s.findXPath(byText('*', 'v0.3.2'))).displayed(), 'the version label');
    assert.deepEqual(await sideHeader(app), ['Louvores', 'Biblioteca e Adoração']);
    assert.deepEqual(await currentTabs(app), ['Louvor']);
    assert.ok((await htmlClasses(app)).includes('dark'));
    assert.ok(await (await s.find('button[aria-label="Mudar para tema claro"]')).displayed());
    assert.equal((await s.findAll(byText('*', 'Erro ao iniciar o app'))).length, 0);

    // What the start queued, in order: the page's opening precedes its boot.
    const started = app.db(`SELECT event_type, payload FROM telemetry_events
      WHERE event_type IN ('app_opened', 'boot.start', 'boot.completed') ORDER BY id`);
    assert.deepEqual(started, [
      { event_type: 'app_opened', payload: VERSION_PAYLOAD },
      { event_type: 'boot.start', payload: VERSION_PAYLOAD },
      { event_type: 'boot.completed', payload: VERSION_PAYLOAD },
    ]);
    assert.equal(app.db('SELECT event_type FROM telemetry_events ORDER BY id LIMIT 1')[0].event_type, 'app_opened');

    // The frame at the window's size, kept for people to look at.
    const win = await waitForWindow(MAIN_TITLE, { pid: app.pid });
    const fitted = fittedMainSize(win);
    assert.deepEqual([win.width, win.height], fitted);
    mkdirSync(ARTIFACTS, { recursive: true });
    const shot = join(ARTIFACTS, 'frame-main-window.png');
    await s.screenshot(shot);
    assert.deepEqual(pngSize(shot), fitted);
  });
});

test('U3 the light theme is kept across a restart', async (t) => {
  const first = await startApp();
  t.after(() => first.stop());
  await captureOnFailure(t.name, first, async () => {
    await waitForFrame(first);
    await (await first.session.find('button[aria-label="Mudar para tema claro"]')).click();
    await waitFor(async () => !(await htmlClasses(first)).includes('dark'), { message: 'the class dark to go' });
    await first.session.waitForElement('button[aria-label="Mudar para tema escuro"]');
    await waitFor(() => setting(first, 'theme') === 'light', { message: 'the setting theme light' });
    // The panes turn light; the rail and the side column keep their dark colours.
    await waitFor(
      async () =>
        (await first.session.execute(
          'return getComputedStyle(document.querySelector("#root > div")).backgroundColor;',
        )) === 'rgb(255, 255, 255)',
      { message: 'a white page' },
    );
    for (const part of ['nav', 'aside']) {
      const colour = await first.session.execute(
        `return getComputedStyle(document.querySelector('${part}')).backgroundColor;`,
      );
      assert.ok(lightness(colour) < 0.2, `${part} ${colour}`);
    }
  });
  await first.stop();

  const second = await startApp({ home: first.home });
  t.after(() => second.stop());
  await captureOnFailure(t.name, second, async () => {
    await waitForFrame(second);
    await second.session.waitForElement('button[aria-label="Mudar para tema escuro"]');
    assert.ok(!(await htmlClasses(second)).includes('dark'));
    assert.equal(setting(second, 'theme'), 'light');
  });
});

test('U4 U5 "Bíblia" and "Opções" change the panes and record each press', async (t) => {
  await withApp(t, {}, async (app) => {
    const s = app.session;
    await waitForFrame(app);
    const bibleChanges = () =>
      app.db(`SELECT count(*) AS n FROM telemetry_events
      WHERE event_type = 'tab_changed' AND payload = '{"tab":"bible"}'`)[0].n;
    assert.equal(bibleChanges(), 0);

    await (await s.findXPath(byText('button', 'Bíblia'))).click();
    await waitFor(async () => (await sideHeader(app))[0] === 'Bíblia Sagrada (ARC)', { message: 'the Bible header' });
    assert.deepEqual(await sideHeader(app), ['Bíblia Sagrada (ARC)', 'Navegação por Livros']);
    assert.deepEqual(await currentTabs(app), ['Bíblia']);
    await waitFor(() => setting(app, 'projectionMode') === 'default', { message: 'projectionMode saved' });
    await waitFor(() => bibleChanges() === 1, { message: 'one tab_changed for the Bible' });

    // The tab already shown, pressed again: one more.
    await (await s.findXPath(byText('button', 'Bíblia'))).click();
    await waitFor(() => bibleChanges() === 2, { message: 'a second tab_changed for the Bible' });
    assert.deepEqual(await currentTabs(app), ['Bíblia']);

    await (await s.findXPath(byText('button', 'Opções'))).click();
    await s.waitForElement(byText('*', 'Painel de Configurações'));
    assert.deepEqual(await currentTabs(app), []);
    const options = (await railButtons(app)).find((b) => b.name === 'Opções');
    assert.equal(options.pressed, 'true');
    assert.equal((await s.findAll('aside header')).length, 0, 'no side column on the settings tab');
    await waitFor(
      () =>
        app.db(`SELECT count(*) AS n FROM telemetry_events
      WHERE event_type = 'tab_changed' AND payload = '{"tab":"settings"}'`)[0].n === 1,
      { message: 'tab_changed settings' },
    );
  });
});

test('U6 a setting stored as bytes: the window still opens, and the failure is recorded once', async (t) => {
  const first = await startApp();
  t.after(() => first.stop());
  await captureOnFailure(t.name, first, () => waitForFrame(first));
  await first.stop();
  queryDb(first.home, "INSERT INTO settings VALUES('x', x'00')");

  const app = await startApp({ home: first.home });
  t.after(() => app.stop());
  await captureOnFailure(t.name, app, async () => {
    await waitForFrame(app);
    assert.deepEqual(await currentTabs(app), ['Louvor']);
    assert.ok((await htmlClasses(app)).includes('dark'));
    assert.deepEqual(await sideHeader(app), ['Louvores', 'Biblioteca e Adoração']);
    assert.equal((await app.session.findAll(byText('*', 'Erro ao iniciar o app'))).length, 0);
    const failures = events(app, 'error')
      .map((e) => JSON.parse(e.payload))
      .filter((p) => p.source === 'store.init');
    assert.equal(failures.length, 1, JSON.stringify(failures));
    assert.match(failures[0].message, /^Erro ao ler setting: /);
  });
});

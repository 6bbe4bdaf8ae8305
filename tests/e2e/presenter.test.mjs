// The presenter and the clock driven as the operator does: a song projected on DUMMY1, moved
// through with the keys of both windows, moved to the other monitor, frozen, guarded against
// leaving its tab, closed from outside, its monitor unplugged; a count-down; the song's page.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { ARTIFACTS, lightShare, pressKeys, withApp } from './lib/app.mjs';
import { startFake } from './lib/fake.mjs';
import { invokeCommands } from './lib/invoke.mjs';
import { catalogueRecord, storedEvents, waitForLibrary } from './lib/library.mjs';
import { recordEvents, seenEvents } from './lib/page.mjs';
import { waitShownFor } from './lib/projection-page.mjs';
import {
  CASTELO,
  F10,
  clickText,
  mainText,
  monitorLabel,
  pickMonitor,
  presenterHome,
  projectionText,
  selectSong,
  waitForMainText,
  waitProjectionFocused,
  waitShownAt,
  waitUnmapped,
} from './lib/presenter.mjs';
import { Keys, waitFor } from './lib/webdriver.mjs';
import { closeWindowById, focusedWindow, outputOff, outputOn, projectionWindowId } from './lib/x11.mjs';

const SECOND = 'COM SEU PODER DEFENDE OS SEUS';
const FIRST = 'CASTELO FORTE É NOSSO DEUS';

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.equal(r.error, undefined, `${cmd}: ${r.error}`);
  return r.value;
}

async function waitForProjected(app, text) {
  await waitFor(async () => (await projectionText(app))?.includes(text), { message: `"${text}" projected` });
}

// The library is up, the song selected, the monitor list loaded.
async function ready(app) {
  await waitForLibrary(app);
  await selectSong(app, CASTELO.title);
  await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
}

async function startWithF5(app) {
  await app.session.pressKeys(Keys.F5);
  await waitForMainText(app, 'AO VIVO');
  return waitShownAt(1280, 0, 1920, 1080);
}

test('R1 a song projected with F5 and moved through from the projection window', async (t) => {
  await withApp(t, { home: presenterHome() }, async (app) => {
    await ready(app);
    const text = await mainText(app);
    assert.ok(text.includes('Estrofe 1') && text.includes('Estrofe 2'), text);
    assert.ok(text.includes('Exibir em'), text);

    const id = await startWithF5(app);
    await waitShownFor(app, 1);
    await waitForMainText(app, 'Estrofe 1 de 2');
    assert.ok((await mainText(app)).includes('50%'));
    await waitFor(() => storedEvents(app, 'song_projected').length === 1, { message: 'song_projected stored' });
    assert.deepEqual(storedEvents(app, 'song_projected'), [{ title: 'Castelo Forte', collection: 'Avulsos' }]);
    await waitForProjected(app, FIRST);
    // The main window as the operator sees it while projecting, kept with the run's artifacts.
    mkdirSync(ARTIFACTS, { recursive: true });
    await app.session.screenshot(join(ARTIFACTS, 'presenter-projecting.png'));

    // Shown, it holds the focus: the operator's keys go to it.
    await waitProjectionFocused();
    pressKeys('Right');
    await waitForMainText(app, 'Estrofe 2 de 2');
    assert.ok((await mainText(app)).includes('100%'));
    await waitForProjected(app, SECOND);
    assert.equal(projectionWindowId(), id);

    await waitProjectionFocused();
    pressKeys('Right');
    await waitUnmapped();
    // Hidden, it hands the focus back: F5 from the main window projects again.
    await waitFor(() => focusedWindow()?.title === 'Cantrela.app', { message: 'the main window focused again' });
    await waitForMainText(app, 'Preview');
    assert.equal(await ok(app, 'get_current_slide'), null);
  });
});

test('R2 another monitor while projecting moves the window; after the clock tab it comes back', async (t) => {
  await withApp(t, { home: presenterHome() }, async (app) => {
    await ready(app);
    await startWithF5(app);
    await pickMonitor(app, 'DUMMY0 (1280x720)');
    await waitShownAt(0, 0, 1280, 720);
    await waitForProjected(app, FIRST);
    assert.ok((await mainText(app)).includes('AO VIVO'));

    await clickText(app, 'button', 'Parar (Esc)');
    await waitUnmapped();
    await clickText(app, 'button', 'Relógio');
    await pickMonitor(app, 'DUMMY1 (1920x1080)', 'Monitor');
    await clickText(app, 'button', 'Louvor');
    await waitForMainText(app, 'Estrofe 1');
    await startWithF5(app);
    await waitForProjected(app, FIRST);
  });
});

test('R3 a frozen projection keeps its stanza until F10 again', async (t) => {
  await withApp(t, { home: presenterHome() }, async (app) => {
    await ready(app);
    await startWithF5(app);
    await waitForProjected(app, FIRST);
    await app.session.pressKeys(F10);
    await waitForMainText(app, 'CONGELADO');
    await (await app.session.findXPath('//*[@data-testid="slide-card"][contains(., "Estrofe 2")]')).click();
    await sleep(800);
    assert.ok((await projectionText(app)).includes(FIRST), 'the page keeps stanza 1');
    await app.session.pressKeys(Keys.ESCAPE);
    await sleep(500);
    assert.ok(projectionWindowId() && (await mainText(app)).includes('CONGELADO'), 'still frozen');
    await waitShownAt(1280, 0, 1920, 1080);
    await app.session.pressKeys(F10);
    await waitForProjected(app, SECOND);
  });
});

test('R4 leaving the projecting tab asks first; Escape only closes the question', async (t) => {
  await withApp(t, { home: presenterHome() }, async (app) => {
    await ready(app);
    await startWithF5(app);
    await clickText(app, 'button', 'Galeria');
    await waitForMainText(app, 'Parar Projeção?');
    await waitFor(
      async () =>
        (await app.session.execute('return document.activeElement?.textContent;'))?.trim() === 'Manter Projeção',
      { message: '"Manter Projeção" focused' },
    );
    await app.session.pressKeys(Keys.ESCAPE);
    await waitForMainText(app, 'Parar Projeção?', { absent: true });
    await sleep(500);
    await waitShownAt(1280, 0, 1920, 1080);
    assert.ok((await mainText(app)).includes('AO VIVO'));

    await clickText(app, 'button', 'Galeria');
    await clickText(app, 'button', 'Parar e Trocar');
    await waitUnmapped();
    await waitForMainText(app, 'Parar Projeção?', { absent: true });

    await clickText(app, 'button', 'Louvor');
    await selectSong(app, CASTELO.title);
    await startWithF5(app);
    await clickText(app, 'button', 'Opções');
    await sleep(300);
    await clickText(app, 'button', 'Louvor');
    await sleep(300);
    assert.ok(!(await mainText(app)).includes('Parar Projeção?'));
    assert.ok((await mainText(app)).includes('AO VIVO'));
  });
});

test('R5 a projection closed from outside ends; F5 opens a new window', async (t) => {
  await withApp(t, { home: presenterHome() }, async (app) => {
    await ready(app);
    const id = await startWithF5(app);
    closeWindowById(id);
    await waitForMainText(app, 'Preview');
    await startWithF5(app);
    await waitForProjected(app, FIRST);
  });
});

test('R6 an unplugged monitor ends the projection and the selection follows the outputs', async (t) => {
  t.after(() => outputOn('DUMMY1', '1920x1080', 1280, 0));
  await withApp(t, { home: presenterHome() }, async (app) => {
    await ready(app);
    await startWithF5(app);
    outputOff('DUMMY1');
    await waitUnmapped();
    await waitForMainText(app, 'Preview');
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY0 (1280x720)', { message: 'DUMMY0 chosen' });
    outputOn('DUMMY1', '1920x1080', 1280, 0);
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 chosen again' });
  });
});

test('R7 a 3-second count-down on DUMMY1, then the time after a reset', async (t) => {
  await withApp(t, { home: presenterHome() }, async (app) => {
    await waitForLibrary(app);
    await recordEvents(app);
    await clickText(app, 'button', 'Relógio');
    await waitFor(async () => (await mainText(app)).includes('DUMMY1 (1920x1080)'), { message: 'the monitor list' });
    await (await app.session.waitForElement('//button[@role="tab"][normalize-space(.)="Timer"]')).click();
    const seconds = await app.session.waitForElement('input[aria-label="Segundos"]');
    await seconds.retype('3');
    await clickText(app, 'button', 'Projetar');
    await waitForMainText(app, 'Timer finalizado!');
    // The seconds field, contained so that its changes lay out nothing around it, still holds a
    // line of its text with its padding and shows the value, drawn.
    const field = await app.session.execute(`const f = document.querySelector('input[aria-label="Segundos"]');
      const r = f.getBoundingClientRect();
      return { value: f.value, font: parseFloat(getComputedStyle(f).fontSize),
        x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };`);
    assert.equal(field.value, '0');
    assert.ok(field.height >= field.font + 16, `the field is ${field.height} px high for a ${field.font} px text`);
    const shot = join(ARTIFACTS, 'presenter-timer-field.png');
    await app.session.screenshot(shot);
    const drawn = lightShare(shot, field);
    assert.ok(drawn > 0.03, `the value drawn in the field (light share ${drawn})`);
    await waitShownAt(1280, 0, 1920, 1080);
    const clockUpdates = async () =>
      (await seenEvents(app, 'update_projection')).map((e) => e.payload).filter((p) => p.item_type === 'clock');
    const before = (await clockUpdates()).length;
    await sleep(2000);
    const updates = await clockUpdates();
    assert.equal(updates.length, before, 'nothing after the end');
    assert.deepEqual(
      updates.map((p) => [p.content, p.is_finished]),
      [
        ['00:03', false],
        ['00:02', false],
        ['00:01', false],
        ['00:00', true],
      ],
    );
    await clickText(app, 'button', 'Parar');
    await waitUnmapped();

    await ok(app, 'reset_projection_window');
    await waitFor(() => projectionWindowId() === null, { message: 'the window gone' });
    await (await app.session.findXPath('//button[@role="tab"][normalize-space(.)="Hora Atual"]')).click();
    await clickText(app, 'button', 'Projetar');
    await waitShownAt(1280, 0, 1920, 1080);
    await waitFor(async () => /\d\d:\d\d/.test((await projectionText(app)) ?? ''), { message: 'the time projected' });
  });
});

test('R8 the song page opens the site with the catalogue id encoded', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  await fake.route({
    method: 'GET',
    path: '/public/chorels',
    json: [catalogueRecord('a b/ç', 'Sincronizado', { number: 9 })],
  });
  const home = presenterHome([]);
  invokeCommands(home, [['sync_songs_cmd', {}]], { env: { CANTRELA_CATALOGUE_URL: fake.url } });
  const opened = join(home, 'opened.txt');
  await withApp(t, { home, env: { CANTRELA_TEST_OPENER: opened } }, async (app) => {
    await waitForLibrary(app);
    await selectSong(app, 'Sincronizado');
    await clickText(app, 'span', 'Acessar no Cantrela.app');
    await waitFor(
      () => {
        try {
          return readFileSync(opened, 'utf8');
        } catch {
          return null;
        }
      },
      { message: 'the address written by the opener' },
    );
    assert.equal(readFileSync(opened, 'utf8'), `${process.env.CANTRELA_SITE_URL}/louvores/a%20b%2F%C3%A7\n`);
  });
});

// The style of the text drawn in a preview: [font family, colour, font size].
const previewText = (app, preview) =>
  app.session.execute(`
  const box = document.querySelector('[data-testid="${preview}"] [data-testid="preview-content"]');
  const text = box?.firstElementChild;
  if (!text) return null;
  const s = getComputedStyle(text);
  return [s.fontFamily, s.color, getComputedStyle(box).fontSize];`);

test('R9 the frozen preview takes a new font and keeps its colours', async (t) => {
  await withApp(t, { home: presenterHome() }, async (app) => {
    await ready(app);
    await startWithF5(app);
    await app.session.pressKeys(F10);
    await waitForMainText(app, 'CONGELADO');
    const [family, colour] = await previewText(app, 'frozen-preview');
    assert.notEqual(family, 'serif');

    await clickText(app, 'button', 'Opções');
    await clickText(app, 'button', 'LOUVOR');
    await (await app.session.waitForElement('#song-lyrics-font')).click();
    await waitFor(
      async () => {
        await (await app.session.findXPath('//*[@role="option"][normalize-space(.)="Serif"]')).click();
        return true;
      },
      { message: 'the font "Serif"' },
    );
    await clickText(app, 'button', 'Louvor');
    await waitForMainText(app, 'CONGELADO');
    const [newFamily, newColour] = await previewText(app, 'frozen-preview');
    assert.equal(newFamily, 'serif');
    assert.equal(newColour, colour);
  });
});

test('R10 in subtitle mode one fitted size is shown in the preview and sent with the slide', async (t) => {
  const long = {
    title: 'Legenda Longa',
    number: 5,
    collectionName: 'Avulsos',
    content: 'Esta linha é longa demais para caber inteira na largura do monitor em sessenta e seis pixels\nCurta',
  };
  await withApp(t, { home: presenterHome([long]) }, async (app) => {
    await waitForLibrary(app);
    await recordEvents(app);
    await selectSong(app, long.title);
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1' });
    await clickText(app, 'button', 'LEGENDA');
    await waitFor(async () => (await previewText(app, 'live-preview'))?.[2] !== '66px', {
      message: 'the subtitle size fitted',
    });
    const [, , shown] = await previewText(app, 'live-preview');
    const size = Number.parseFloat(shown);
    assert.ok(size < 66 && size > 8, shown);
    await startWithF5(app);
    const slides = async () =>
      (await seenEvents(app, 'update_projection')).map((e) => e.payload).filter((p) => p.item_type === 'song');
    await waitFor(async () => (await slides()).length > 0, { message: 'the slide delivered' });
    const [payload] = await slides();
    assert.equal(payload.projection_mode, 'subtitle');
    assert.ok(Math.abs(payload.lyrics_size - size) < 0.01, `${payload.lyrics_size} vs ${size}`);
  });
});

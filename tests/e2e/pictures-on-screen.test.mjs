// Every frame DUMMY1 shows is the picture the operator asked for: a gallery picture never comes up
// over the one projected before it, nor over a black window; backgrounds that take turns, or come
// back after another, never show black in between. The screen is read a few milliseconds apart
// from the operator's first action on.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeHome, withApp } from './lib/app.mjs';
import { openGallery } from './lib/gallery.mjs';
import { pngBrokenStream, pngBytes } from './lib/images.mjs';
import { invokeCommands } from './lib/invoke.mjs';
import { waitForLibrary } from './lib/library.mjs';
import { startSettled } from './lib/page.mjs';
import {
  CASTELO,
  clickText,
  monitorLabel,
  pickMonitor,
  presenterHome,
  projectionText,
  selectSong,
  waitForMainText,
  waitShownAt,
  waitUnmapped,
} from './lib/presenter.mjs';
import { sameColour, watchCorner } from './lib/screen.mjs';
import { Keys, waitFor } from './lib/webdriver.mjs';
import { outputOff, outputOn } from './lib/x11.mjs';

// What DUMMY1 shows where no window stands: a grey of its own, so that a black window shows.
const ROOT = '505050';
const setRoot = () => execFileSync('xsetroot', ['-solid', `#${ROOT}`]);
const resetRoot = () => execFileSync('xsetroot', ['-def']);

const hex = ([r, g, b]) => [r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('');
// A background as the slide draws it: under the 30 % black shade.
const shaded = (rgb) => hex(rgb.map((c) => Math.round(c * 0.7)));

// The bottom right corner of DUMMY1, clear of any text.
const watchDummy1 = () => watchCorner(1280 + 1920 - 96, 1080 - 96, 64, 64);

// What stood on the corner in turn, each colour once however long it stood ('mixed' left out).
function turns(seen) {
  const out = [];
  for (const { colour } of seen) {
    if (colour === 'mixed') continue;
    if (out.length === 0 || !sameColour(out.at(-1), colour)) out.push(colour);
  }
  return out;
}

// The shell's word that it showed the window without the page's answer.
const unansweredShows = (app) =>
  app
    .stdout()
    .split('\n')
    .filter((line) => line.startsWith('[shell] a página da projeção'));

const named = (colours) => (colour) => Object.entries(colours).find(([, c]) => sameColour(c, colour))?.[0] ?? colour;

test('SC1 gallery pictures in turn on DUMMY1: never the one before, never a black window first', async (t) => {
  const h = presenterHome([]);
  const images = join(h, '.cantrela', 'images');
  mkdirSync(images, { recursive: true });
  const pictures = { 'vermelha.png': [200, 40, 40], 'verde.png': [40, 160, 60] };
  for (const [name, rgb] of Object.entries(pictures)) writeFileSync(join(images, name), pngBytes(1920, 1080, rgb));
  const colours = Object.fromEntries(Object.entries(pictures).map(([name, rgb]) => [name, hex(rgb)]));

  setRoot();
  t.after(resetRoot);
  await withApp(t, { home: h }, async (app) => {
    await openGallery(app);
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
    const corner = await watchDummy1();
    let result;
    const order = ['vermelha.png', 'verde.png', 'vermelha.png', 'verde.png', 'vermelha.png'];
    try {
      await corner.shows(ROOT);
      // The first picture after the start, then four alternations, each stopped before the next.
      for (const name of order) {
        await (await app.session.waitForElement(`button[aria-label="Selecionar ${name}"]`)).click();
        await clickText(app, 'button', 'Projetar');
        await corner.shows(colours[name]);
        await sleep(300);
        await clickText(app, 'button', 'Parar');
        await waitUnmapped();
        await corner.shows(ROOT);
      }
    } finally {
      result = await corner.stop();
    }
    assert.ok(result.samples > 100, `the corner read ${result.samples} times`);
    const seen = turns(result.seen).map(named({ ...colours, root: ROOT }));
    assert.deepEqual(
      seen,
      ['root', ...order.flatMap((name) => [name, 'root'])],
      `what DUMMY1 showed in turn (${JSON.stringify(result.seen)})`,
    );
    assert.deepEqual(result.dark, [], 'black stretches on the corner (ms since the watch began)');
    assert.deepEqual(unansweredShows(app), [], 'every show waited for the page to draw');
  });
});

// A song whose first slide and later slides stand on chosen pictures, and a verse (kept in the
// library's Bible collection) on a third: the operator goes from one to the other while projecting.
test('SC2 three chosen backgrounds in turn, and back to the song after the verse: never black', async (t) => {
  const h = presenterHome([
    {
      title: 'Quatro Estrofes',
      number: 4,
      collectionName: 'Avulsos',
      content: ['Primeira estrofe', 'Segunda estrofe', 'Terceira estrofe', 'Quarta estrofe'].join('\n\n'),
    },
    {
      title: 'João 3',
      collectionName: 'Bíblia',
      content: '[João 3:16]\n16. Porque Deus amou o mundo de tal maneira',
    },
  ]);
  const backgrounds = join(h, '.cantrela', 'backgrounds');
  mkdirSync(backgrounds, { recursive: true });
  const pictures = { title: [40, 80, 200], body: [200, 120, 40], bible: [40, 160, 80] };
  const paths = {};
  for (const [name, rgb] of Object.entries(pictures)) {
    paths[name] = join(backgrounds, `${name}.png`);
    writeFileSync(paths[name], pngBytes(1536, 1024, rgb));
  }
  invokeCommands(h, [
    ['save_setting', { key: 'songBackground', value: paths.title }],
    ['save_setting', { key: 'songBodyBackground', value: paths.body }],
    ['save_setting', { key: 'bibleBackground', value: paths.bible }],
  ]);
  const colours = Object.fromEntries(Object.entries(pictures).map(([name, rgb]) => [name, shaded(rgb)]));

  setRoot();
  t.after(resetRoot);
  await withApp(t, { home: h }, async (app) => {
    await waitForLibrary(app);
    await selectSong(app, 'Quatro Estrofes');
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
    const corner = await watchDummy1();
    let result;
    const expected = ['root'];
    const step = async (act, text, background) => {
      await act();
      await waitFor(async () => (await projectionText(app))?.includes(text), { message: `"${text}" projected` });
      await corner.shows(colours[background]);
      expected.push(background);
      // The operator's pace: a moment on each slide.
      await sleep(300);
    };
    try {
      await corner.shows(ROOT);
      // The projection's first slide, on its picture from its first frame.
      await step(() => app.session.pressKeys(Keys.F5), 'PRIMEIRA ESTROFE', 'title');
      await waitForMainText(app, 'Parar (Esc)');
      for (let round = 0; round < 3; round++) {
        await step(() => app.session.pressKeys(Keys.RIGHT), 'SEGUNDA ESTROFE', 'body');
        await step(() => selectSong(app, 'João 3'), 'PORQUE DEUS AMOU', 'bible');
        await step(() => selectSong(app, 'Quatro Estrofes'), 'PRIMEIRA ESTROFE', 'title');
      }
    } finally {
      result = await corner.stop();
    }
    assert.ok(result.samples > 100, `the corner read ${result.samples} times`);
    assert.deepEqual(
      turns(result.seen).map(named({ ...colours, root: ROOT })),
      expected,
      `what DUMMY1 showed in turn (${JSON.stringify(result.seen)})`,
    );
    assert.deepEqual(result.dark, [], 'black stretches on the corner (ms since the watch began)');
    assert.deepEqual(unansweredShows(app), [], 'every show waited for the page to draw');
  });
});

// The first projection of a new window: DUMMY1 goes from the root straight to what was asked, in
// each of the three ways a window is made on demand.
const AZUL = [40, 80, 200];
const songOnAzul = () => {
  const h = presenterHome();
  const backgrounds = join(h, '.cantrela', 'backgrounds');
  mkdirSync(backgrounds, { recursive: true });
  const azul = join(backgrounds, 'azul.png');
  writeFileSync(azul, pngBytes(1536, 1024, AZUL));
  invokeCommands(h, [['save_setting', { key: 'songBackground', value: azul }]]);
  return h;
};

const FIRST_WINDOWS = {
  // The window prepared at the start stands on DUMMY0 (no monitor remembered); the operator picks
  // DUMMY1 in the gallery, whose first picture needs a new window there.
  'the first gallery picture after the start': {
    home: () => {
      const h = makeHome();
      const images = join(h, '.cantrela', 'images');
      mkdirSync(images, { recursive: true });
      writeFileSync(join(images, 'vermelha.png'), pngBytes(1920, 1080, [200, 40, 40]));
      return h;
    },
    colour: hex([200, 40, 40]),
    ready: async (app) => {
      await openGallery(app);
      await app.waitForOutput('[projection] prewarm: concluído no monitor: DUMMY0', { stream: 'all' });
      await (await app.session.waitForElement('button[aria-label="Selecionar vermelha.png"]')).click();
      await pickMonitor(app, 'DUMMY1 (1920x1080)');
    },
    project: (app) => clickText(app, 'button', 'Projetar'),
  },
  // The remembered monitor is not connected at the start: nothing is prepared.
  'the first slide after the start, with no window prepared': {
    home: () => {
      const h = songOnAzul();
      invokeCommands(h, [['save_setting', { key: 'last_projected_monitor', value: 'HDMI-9' }]]);
      return h;
    },
    colour: shaded(AZUL),
    ready: async (app) => {
      await waitForLibrary(app);
      await app.waitForOutput("[projection] prewarm: monitor 'HDMI-9' não está conectado, nada preparado", {
        stream: 'all',
      });
      await selectSong(app, CASTELO.title);
      await pickMonitor(app, 'DUMMY1 (1920x1080)');
    },
    project: (app) => app.session.pressKeys(Keys.F5),
  },
  // The projector unplugged and plugged back: its window is prepared again, as at the start.
  'the first slide after DUMMY1 is plugged back': {
    home: songOnAzul,
    colour: shaded(AZUL),
    ready: async (app) => {
      await waitForLibrary(app);
      await startSettled(app);
      await selectSong(app, CASTELO.title);
      outputOff('DUMMY1');
      await waitFor(async () => (await monitorLabel(app)) === 'DUMMY0 (1280x720)', { message: 'DUMMY0 standing in' });
      outputOn('DUMMY1', '1920x1080', 1280, 0);
      setRoot();
      await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 chosen again' });
    },
    project: (app) => app.session.pressKeys(Keys.F5),
  },
};

for (const [name, how] of Object.entries(FIRST_WINDOWS)) {
  test(`SC6 ${name}: DUMMY1 goes from the root straight to it, never black`, async (t) => {
    setRoot();
    t.after(resetRoot);
    t.after(() => outputOn('DUMMY1', '1920x1080', 1280, 0));
    await withApp(t, { home: how.home() }, async (app) => {
      await how.ready(app);
      const corner = await watchDummy1();
      let result;
      try {
        await corner.shows(ROOT);
        const asked = Date.now();
        await how.project(app);
        await corner.shows(how.colour);
        t.diagnostic(`from the operator's action to the picture on DUMMY1: ${Date.now() - asked} ms`);
        await sleep(300);
      } finally {
        result = await corner.stop();
      }
      assert.ok(result.samples > 100, `the corner read ${result.samples} times`);
      assert.deepEqual(
        turns(result.seen).map(named({ asked: how.colour, root: ROOT })),
        ['root', 'asked'],
        `what DUMMY1 showed in turn (${JSON.stringify(result.seen)})`,
      );
      assert.deepEqual(result.dark, [], 'black stretches on the corner (ms since the watch began)');
    });
  });
}

// A gallery picture the page cannot draw, projected: the slide drawing (black under its shade)
// shows on DUMMY1 instead, the failure is recorded, and "Parar" ends it.
const UNDRAWABLE = {
  'a picture whose data cannot be decoded': { prepare: () => {} },
  'a picture deleted from the disk after it was listed': { prepare: (file) => rmSync(file) },
};

for (const [name, how] of Object.entries(UNDRAWABLE)) {
  test(`SC7 ${name}, projected from the gallery: the slide drawing shows, and "Parar" ends it`, async (t) => {
    const h = makeHome();
    const images = join(h, '.cantrela', 'images');
    mkdirSync(images, { recursive: true });
    const file = join(images, 'quebrada.png');
    writeFileSync(file, pngBrokenStream());
    setRoot();
    t.after(resetRoot);
    await withApp(t, { home: h }, async (app) => {
      await openGallery(app);
      await (await app.session.waitForElement('button[aria-label="Selecionar quebrada.png"]')).click();
      await pickMonitor(app, 'DUMMY1 (1920x1080)');
      how.prepare(file);
      const corner = await watchDummy1();
      let result;
      try {
        await corner.shows(ROOT);
        await clickText(app, 'button', 'Projetar');
        await corner.shows('000000');
        await waitShownAt(1280, 0, 1920, 1080);
        await clickText(app, 'button', 'Parar');
        await waitUnmapped();
        await corner.shows(ROOT);
      } finally {
        result = await corner.stop();
      }
      assert.deepEqual(
        turns(result.seen).map(named({ black: '000000', root: ROOT })),
        ['root', 'black', 'root'],
        `what DUMMY1 showed in turn (${JSON.stringify(result.seen)})`,
      );
      await app.waitForOutput('[projection] Erro ao carregar imagem da galeria:', { stream: 'all' });
      await waitFor(
        () =>
          app
            .db("SELECT payload FROM telemetry_events WHERE event_type = 'error'")
            .some((row) => row.payload.includes('projection.galleryImage')),
        { message: 'the failure recorded' },
      );
    });
  });
}

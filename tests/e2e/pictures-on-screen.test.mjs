// Every frame DUMMY1 shows is the picture the operator asked for: a gallery picture never comes up
// over the one projected before it, nor over a black window; backgrounds that take turns, or come
// back after another, never show black in between. The screen is read a few milliseconds apart
// from the operator's first action on.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { withApp } from './lib/app.mjs';
import { openGallery } from './lib/gallery.mjs';
import { pngBytes } from './lib/images.mjs';
import { invokeCommands } from './lib/invoke.mjs';
import { waitForLibrary } from './lib/library.mjs';
import {
  clickText, monitorLabel, presenterHome, projectionText, selectSong, waitForMainText, waitUnmapped,
} from './lib/presenter.mjs';
import { sameColour, watchCorner } from './lib/screen.mjs';
import { Keys, waitFor } from './lib/webdriver.mjs';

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
const unansweredShows = (app) => app.stdout().split('\n').filter((line) => line.startsWith('[shell] a página da projeção'));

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
    assert.deepEqual(seen, ['root', ...order.flatMap((name) => [name, 'root'])],
      `what DUMMY1 showed in turn (${JSON.stringify(result.seen)})`);
    assert.deepEqual(result.dark, [], 'black stretches on the corner (ms since the watch began)');
    assert.deepEqual(unansweredShows(app), [], 'every show waited for the page to draw');
  });
});

// A song whose first slide and later slides stand on chosen pictures, and a verse (kept in the
// library's Bible collection) on a third: the operator goes from one to the other while projecting.
test('SC2 three chosen backgrounds in turn, and back to the song after the verse: never black', async (t) => {
  const h = presenterHome([
    {
      title: 'Quatro Estrofes', number: 4, collectionName: 'Avulsos',
      content: ['Primeira estrofe', 'Segunda estrofe', 'Terceira estrofe', 'Quarta estrofe'].join('\n\n'),
    },
    {
      title: 'João 3', collectionName: 'Bíblia',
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
    assert.deepEqual(turns(result.seen).map(named({ ...colours, root: ROOT })), expected,
      `what DUMMY1 showed in turn (${JSON.stringify(result.seen)})`);
    assert.deepEqual(result.dark, [], 'black stretches on the corner (ms since the watch began)');
    assert.deepEqual(unansweredShows(app), [], 'every show waited for the page to draw');
  });
});

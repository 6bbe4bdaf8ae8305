// The projection page in the real projection window: the hidden window prepared at start, a song
// shown once the page has painted it, text fitted in the real view, subtitles and the clock, the
// keys it forwards, and pictures read from the data folder.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ARTIFACTS, windowGeometry, withApp } from './lib/app.mjs';
import { shownAt, waitProjectionFocused } from './lib/presenter.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { homeWithSettings } from './lib/invoke.mjs';
import {
  dummy1Screenshot,
  lineIndex,
  outputLines,
  toMainPage,
  toProjectionPage,
  waitForPageLine,
  waitShownFor,
} from './lib/projection-page.mjs';
import { recordEvents, seenEvents } from './lib/page.mjs';
import { lightShare, pressKeys } from './lib/desktop.mjs';
import { projectionWindowId } from './lib/x11.mjs';

const GREEN = '0,255,0';
const BLACK = '0,0,0';
// The song background under its dark layer, not the empty light screen before the first paint.
const isDark = (colour) => {
  const [r, g, b] = colour.split(',').map(Number);
  return r + g + b < 200;
};

const startOnDummy1 = () => ({ home: homeWithSettings({ last_projected_monitor: 'DUMMY1' }) });

async function prewarmed(app) {
  await waitForPageLine(app, '[projection] prewarm: concluído no monitor: DUMMY1');
  return waitFor(() => projectionWindowId(), { message: 'the projection window on the display' });
}

test('W1 the hidden projection window is prepared at start on the last monitor', async (t) => {
  await withApp(t, startOnDummy1(), async (app) => {
    const id = await prewarmed(app);
    assert.equal(windowGeometry(id).mapped, false, 'the prepared window stays unmapped');
    const order = [
      "[projection] project_slide chamado — monitor='DUMMY1', item_type='empty', content_len=0",
      '[projection] Sincronizando monitor state com janela existente (frontend prewarm)',
      "[projection] reuse: already_visible=false, item_type='empty'",
    ];
    let at = 0;
    for (const line of order) {
      const found = lineIndex(app, line, at);
      assert.ok(found >= 0, `"${line}" after line ${at}\n${app.stdout()}`);
      at = found + 1;
    }
    assert.equal(outputLines(app, '[projection] Emitindo projection-ready (fallback timer)').length, 1);
    assert.equal(outputLines(app, '[projection] Emitindo projection-ready (').length, 1);
    await sleep(3000);
    assert.equal(outputLines(app, 'Paint-ack').length, 0);
    assert.equal(outputLines(app, 'Fallback: show').length, 0);
    assert.equal(windowGeometry(id).mapped, false);
  });
});

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.equal(r.error, undefined, `${cmd}: ${r.error}`);
  return r.value;
}

const castelo = {
  monitor: 'DUMMY1',
  title: '123 - Castelo Forte',
  content: 'CASTELO FORTE É NOSSO DEUS<br />ESPADA E BOM ESCUDO',
  background: '/backgrounds/bg-song.png',
  itemType: 'song',
  titleSize: 48,
  lyricsSize: 72,
  titleArea: [0, 0, 100, 15],
  contentArea: [15, 0, 100, 85],
};

// What the projection page shows now (the session on the projection page).
function drawn(session) {
  return session.execute(`
    const q = (id) => document.querySelector('[data-testid="' + id + '"]');
    const box = q('projection-content');
    const inner = box && box.firstElementChild;
    const title = q('projection-title');
    const root = q('projection-slide') || q('projection-clock');
    const clock = q('projection-clock-text');
    const rect = (el) => { const r = el.getBoundingClientRect(); return { top: r.top, left: r.left, width: r.width, height: r.height }; };
    return {
      root: root && { id: root.dataset.testid, background: getComputedStyle(root).backgroundColor },
      title: title && { text: title.textContent, fontSize: getComputedStyle(title).fontSize },
      content: box && {
        text: box.textContent, html: inner ? inner.innerHTML : '', rect: rect(box),
        fontSize: getComputedStyle(box).fontSize, scrollHeight: box.scrollHeight, clientHeight: box.clientHeight,
        fontStyle: inner ? getComputedStyle(inner).fontStyle : null,
      },
      clock: clock && {
        text: clock.textContent, rect: rect(clock), fontSize: getComputedStyle(clock).fontSize,
        animation: getComputedStyle(clock).animationName,
      },
      window: { width: innerWidth, height: innerHeight },
    };`);
}

// Sends a slide from the main page and waits until the projection page holds it.
async function show(app, main, projection, payload, until) {
  await app.session.switchToWindow(main);
  await ok(app, 'project_slide', payload);
  await app.session.switchToWindow(projection);
  return waitFor(
    async () => {
      const d = await drawn(app.session);
      return until(d) ? d : null;
    },
    { message: `the projection page to draw ${payload.itemType} ${payload.title}` },
  );
}

// Boot, then the song of W2 shown on DUMMY1 by the page's paint notice: over the whole monitor,
// above the main window, holding the focus.
async function songShown(app) {
  const id = await prewarmed(app);
  const main = await toMainPage(app.session);
  const projection = await toProjectionPage(app.session);
  const d = await show(app, main, projection, castelo, (x) => x.title?.text === castelo.title);
  await waitShownFor(app, 1);
  await waitFor(() => shownAt(id, 1280, 0, 1920, 1080), {
    message: 'the projection over DUMMY1, above the main window',
  });
  await waitProjectionFocused();
  return { id, main, projection, drawn: d };
}

test('W2 a song reaches the prepared window, which is shown once the page has painted it', async (t) => {
  await withApp(t, startOnDummy1(), async (app) => {
    const { drawn: d } = await songShown(app);
    assert.equal(d.title.text, '123 - Castelo Forte');
    assert.equal(d.content.rect.top, 162);
    assert.equal(d.content.fontSize, '72px', 'fitted in the hidden window at its real size');
    assert.equal(d.content.html, 'CASTELO FORTE É NOSSO DEUS<br>ESPADA E BOM ESCUDO');
    await sleep(1000);
    assert.equal(outputLines(app, 'Fallback: show').length, 0);
    await dummy1Screenshot(join(ARTIFACTS, 'projection-dummy1-song.png'), (pixel) => isDark(pixel(10, 10)));
  });
});

const lines = (n, word = 'LINHA') => Array.from({ length: n }, (_, i) => `${word} ${i + 1}`).join('<br />');

test('W3 text fitted in the shown window; subtitles, Bible and the clock drawn', async (t) => {
  await withApp(t, startOnDummy1(), async (app) => {
    const { main, projection } = await songShown(app);
    const slide = (extra) => ({ ...castelo, title: '', ...extra });
    const px = (text) => parseFloat(text);

    let d = await show(app, main, projection, slide({ content: lines(24), lyricsSize: 120 }), (x) =>
      x.content?.text.includes('LINHA 24'),
    );
    assert.ok(px(d.content.fontSize) < 120 && px(d.content.fontSize) >= 8, d.content.fontSize);
    assert.ok(d.content.scrollHeight <= d.content.clientHeight, 'no overflow');

    d = await show(
      app,
      main,
      projection,
      slide({ content: 'UMA LINHA', lyricsSize: 120 }),
      (x) => x.content?.text === 'UMA LINHA',
    );
    assert.equal(d.content.fontSize, '120px');

    // As much as one slide holds (3,000 characters), too much for the window even at 8 px.
    d = await show(app, main, projection, slide({ content: lines(280, 'MUITAS'), lyricsSize: 5 }), (x) =>
      x.content?.text.includes('MUITAS 280'),
    );
    assert.equal(d.content.fontSize, '8px');

    // No text is drawn below 8 px, even when that is asked for and it would fit.
    d = await show(
      app,
      main,
      projection,
      slide({ content: 'PEQUENA', lyricsSize: 5 }),
      (x) => x.content?.text === 'PEQUENA',
    );
    assert.equal(d.content.fontSize, '8px');

    d = await show(
      app,
      main,
      projection,
      { ...castelo, content: 'SANTO SANTO<br />SANTO', projectionMode: 'subtitle', lyricsSize: 40 },
      (x) => x.content?.text === 'SANTO SANTOSANTO',
    );
    assert.equal(d.root.background, 'rgb(0, 255, 0)');
    assert.equal(d.title, null);
    assert.equal(d.content.fontSize, '40px');
    await dummy1Screenshot(join(ARTIFACTS, 'projection-dummy1-subtitle.png'), (pixel) => pixel(10, 10) === GREEN);

    d = await show(
      app,
      main,
      projection,
      {
        ...castelo,
        itemType: 'bible',
        title: 'João 3:16',
        content: 'Porque Deus amou o mundo',
        projectionMode: 'subtitle',
      },
      (x) => x.content?.text === 'Porque Deus amou o mundo',
    );
    assert.equal(d.root.background, 'rgb(0, 0, 0)');
    assert.equal(d.title.text, 'João 3:16');
    assert.equal(d.content.fontStyle, 'italic');

    d = await show(
      app,
      main,
      projection,
      {
        monitor: 'DUMMY1',
        title: '',
        content: '10:30',
        itemType: 'clock',
        clockPosition: 'nowhere',
        lyricsSize: 0,
        isFinished: true,
      },
      (x) => x.clock?.text === '10:30',
    );
    assert.equal(d.clock.fontSize, '120px');
    assert.equal(d.clock.animation, 'clock-pulse');
    const centre = { x: d.clock.rect.left + d.clock.rect.width / 2, y: d.clock.rect.top + d.clock.rect.height / 2 };
    assert.ok(Math.abs(centre.x - 960) <= 2 && Math.abs(centre.y - 540) <= 2, JSON.stringify(centre));
    // The digits are on the screen, not only in the page: their box holds white text.
    const shot = join(ARTIFACTS, 'projection-dummy1-clock.png');
    const box = {
      x: Math.round(d.clock.rect.left),
      y: Math.round(d.clock.rect.top),
      width: Math.round(d.clock.rect.width),
      height: Math.round(d.clock.rect.height),
    };
    await dummy1Screenshot(shot, (pixel) => pixel(10, 10) === BLACK && lightShare(shot, box) > 0.05);
  });
});

test('W4 the projection window forwards only the navigation keys to the main page', async (t) => {
  await withApp(t, startOnDummy1(), async (app) => {
    const { main } = await songShown(app);
    await app.session.switchToWindow(main);
    await recordEvents(app);
    await waitProjectionFocused();
    pressKeys('Right', 'space', 'Next', 'Tab', 'F5', 'F10');
    await waitFor(async () => (await seenEvents(app, 'projection-key-press')).length >= 3, {
      message: 'three key events',
    });
    await sleep(1000);
    assert.deepEqual(
      (await seenEvents(app, 'projection-key-press')).map((e) => e.payload),
      [{ key: 'ArrowRight' }, { key: ' ' }, { key: 'PageDown' }],
    );
  });
});

// A 1x1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==',
  'base64',
);

test('W5 gallery pictures read from the data folder, 20 kept, one from elsewhere refused', async (t) => {
  const { home } = startOnDummy1();
  const images = join(home, '.cantrela', 'images');
  mkdirSync(images, { recursive: true });
  const paths = Array.from({ length: 21 }, (_, i) => join(images, `foto-${i + 1}.png`));
  for (const p of paths) writeFileSync(p, PNG);
  const outsideDir = mkdtempSync(join(tmpdir(), 'fora-'));
  t.after(() => rmSync(outsideDir, { recursive: true, force: true }));
  const outside = join(outsideDir, 'fora.png');
  writeFileSync(outside, PNG);

  await withApp(t, { home }, async (app) => {
    await prewarmed(app);
    const main = await toMainPage(app.session);
    const projection = await toProjectionPage(app.session);
    const pictureSrc = () =>
      app.session.execute(
        'const img = document.querySelector(\'img[alt="Projeção"]\'); return img ? img.getAttribute("src") : null;',
      );

    const seen = [];
    for (const path of paths) {
      await app.session.switchToWindow(main);
      await ok(app, 'project_image', { path, monitor: 'DUMMY1' });
      await app.session.switchToWindow(projection);
      const src = await waitFor(
        async () => {
          const s = await pictureSrc();
          return s && !seen.includes(s) ? s : null;
        },
        { message: `the picture ${path}` },
      );
      assert.match(src, /^blob:/);
      seen.push(src);
    }
    assert.equal(new Set(seen).size, 21);
    // Loaded as a picture: the page's policy lets blob addresses into pictures, not into fetch.
    const loads = async (src) =>
      app.session.executeAsync(
        `
      const done = arguments[arguments.length - 1]; const img = new Image();
      img.onload = () => done('loaded ' + img.naturalWidth + 'x' + img.naturalHeight); img.onerror = () => done('failed');
      img.src = arguments[0];`,
        src,
      );
    assert.equal(await loads(seen[0]), 'failed', 'the first picture was dropped and revoked');
    assert.equal(await loads(seen[1]), 'loaded 1x1');
    assert.equal(await loads(seen[20]), 'loaded 1x1');

    await app.session.switchToWindow(main);
    await ok(app, 'project_image', { path: outside, monitor: 'DUMMY1' });
    await waitFor(
      () =>
        app.db(
          "SELECT count(*) AS n FROM telemetry_events WHERE event_type = 'error' AND payload LIKE '%projection.galleryImage%'",
        )[0].n === 1,
      { message: 'the failed read stored as an error event' },
    );
    await waitForPageLine(app, '[projection] Erro ao carregar imagem da galeria:');
    await app.session.switchToWindow(projection);
    assert.equal(await pictureSrc(), seen[20], 'the previous picture stays');
  });
});

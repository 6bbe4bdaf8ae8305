// Gallery and recordings in the real program (figures, not pass/fail):
//   - 100 pictures of 5 MB in the gallery: the time from opening "Galeria" until the thumbnails
//     in view are drawn (the back end makes them), and the web process's resident memory;
//   - read_file of one 5 MB picture, from the page;
//   - a cached 5 MB recording from pressing "Reproduzir" until the bar reads "Pausar".
// Run through the scenario runner, which owns the display:
//   bench/gallery_audio.sh BUILD_DIR
import test from 'node:test';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { startApp, makeHome, captureOnFailure } from '../tests/e2e/lib/app.mjs';
import { startFake } from '../tests/e2e/lib/fake.mjs';
import { pngBytes } from '../tests/e2e/lib/images.mjs';
import { cacheName, recordingRoute, wavBytes } from '../tests/e2e/lib/audio.mjs';
import { catalogueRecord, rowByLabel, waitForCount, waitForLibrary } from '../tests/e2e/lib/library.mjs';
import { waitFor } from '../tests/e2e/lib/webdriver.mjs';
import { QUICK, settle } from './lib/figures.mjs';
import { webProcessRss } from './processes.mjs';

const PICTURES = QUICK ? 10 : 100;
const READS = QUICK ? 2 : 10;
const STARTS = QUICK ? 1 : 5;
const MB5 = 5 * 1024 * 1024;
const ms = (x) => `${x.toFixed(1)} ms`;
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const pictureOf = (i) => {
  const png = pngBytes(64, 36, [i % 256, (i * 7) % 256, 120]);
  return Buffer.concat([png, Buffer.alloc(MB5 - png.length)]);
};

test('100 pictures of 5 MB: thumbnails, memory, and one read_file', async (t) => {
  const home = makeHome();
  const images = join(home, '.cantrela', 'images');
  mkdirSync(images, { recursive: true });
  for (let i = 0; i < PICTURES; i++) writeFileSync(join(images, `${randomUUID()}.png`), pictureOf(i));
  const app = await startApp({ home });
  t.after(() => app.stop());
  await captureOnFailure(t.name, app, async () => {
    const s = app.session;
    await waitForLibrary(app);
    await settle(3000);
    await s.setTimeouts({ script: 600_000 });
    const r = await s.executeAsync(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        const button = [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Galeria');
        const t0 = performance.now();
        button.click();
        let drawn = null;
        // The grid draws the thumbnails in view (the back end makes them); those are timed.
        for (;;) {
          await frame();
          const imgs = [...document.querySelectorAll('.gallery-thumb')].map((b) => b.querySelector('img'));
          const inView = imgs.filter((i) => i && i.getBoundingClientRect().top < innerHeight);
          if (inView.length > 0 && inView.every((i) => i.complete && i.naturalWidth > 0)) drawn = performance.now() - t0;
          if (drawn !== null) break;
          if (performance.now() - t0 > 300000) throw new Error('not the thumbnails in view within 300 s');
        }
        done({ drawn });
      })().catch((e) => done({ error: String(e) }));`);
    if (r.error) throw new Error(r.error);
    const rss = webProcessRss(app.pid);
    console.log(`gallery ${PICTURES} pictures of 5 MB`);
    console.log(`gallery   the thumbnails in view drawn: ${ms(r.drawn)}`);
    console.log(`gallery   web process RSS: ${rss.map((m) => `${m.toFixed(0)} MiB`).join(', ') || 'not found'}`);

    const path = join(images, readdirSync(images)[0]);
    const times = await s.executeAsync(
      `
      const done = arguments[arguments.length - 1];
      const ipc = (cmd, args) => window.webkit.messageHandlers.ipc.postMessage({ cmd, args });
      (async () => {
        const times = [];
        for (let i = 0; i < ${READS}; i++) {
          const a = performance.now();
          const text = await ipc('plugin:fs|read_file', { path: arguments[0] });
          if (!text || text.length < ${MB5}) throw new Error('short read');
          times.push(performance.now() - a);
        }
        done(times);
      })().catch((e) => done({ error: String(e) }));`,
      path,
    );
    if (times.error) throw new Error(times.error);
    console.log(
      `gallery   read_file of one 5 MB picture (base64 to the page): median ${ms(median(times))}, ` +
        `max ${ms(Math.max(...times))} (${times.length} calls)`,
    );
  });
});

test('a cached 5 MB recording: "Reproduzir" to "Pausar"', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  const bytes = wavBytes(MB5 / 16000); // 8 kHz, 16-bit mono: 16,000 bytes a second
  const url = `${fake.url}/audio/longo.wav`;
  await fake.route({
    method: 'GET',
    path: '/public/chorels',
    json: [catalogueRecord('api-l', 'Hino Longo', { audio: url }), catalogueRecord('api-o', 'Outro Hino')],
  });
  await fake.route(recordingRoute('/audio/longo.wav', bytes));
  const home = makeHome();
  mkdirSync(join(home, '.cantrela', 'audio_cache'), { recursive: true });
  writeFileSync(join(home, '.cantrela', 'audio_cache', cacheName(url)), bytes);
  const app = await startApp({ home, env: { CANTRELA_CATALOGUE_URL: fake.url } });
  t.after(() => app.stop());
  await captureOnFailure(t.name, app, async () => {
    const s = app.session;
    await waitForLibrary(app);
    await waitForCount(app, '2 louvores', 20_000);
    await s.setTimeouts({ script: 120_000 });
    const times = [];
    for (let i = 0; i < STARTS; i++) {
      await (await rowByLabel(app, 'Hino Longo')).click();
      await waitFor(
        async () =>
          s.execute(
            "return document.querySelector('.now-playing-bar button')?.getAttribute('aria-label') === 'Reproduzir';",
          ),
        { message: 'the bar offers the recording' },
      );
      const r = await s.executeAsync(`
        const done = arguments[arguments.length - 1];
        const button = document.querySelector('.now-playing-bar button');
        const t0 = performance.now();
        const seen = new MutationObserver(() => {
          if (button.getAttribute('aria-label') === 'Pausar') { seen.disconnect(); done(performance.now() - t0); }
        });
        seen.observe(button, { attributes: true });
        button.click();
        setTimeout(() => done({ error: 'no "Pausar" within 60 s' }), 60000);`);
      if (r.error) throw new Error(r.error);
      times.push(r);
      // Paused and another song selected: the player lets the recording go.
      await (await s.find('.now-playing-bar button')).click();
      await (await rowByLabel(app, 'Outro Hino')).click();
      await waitFor(async () => s.execute("return document.querySelector('.now-playing-bar') === null;"), {
        message: 'the recording let go',
      });
    }
    console.log(
      `audio cached 5 MB recording, "Reproduzir" to "Pausar": median ${ms(median(times))}, ` +
        `max ${ms(Math.max(...times))} (${times.length} starts)`,
    );
  });
});

// Song recordings as the operator meets them: the now-playing bar, playing while the back end
// caches, playing from the cache offline, the fall-back when the cached file is bad, and the
// ahead-of-time download of the service list.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, withApp } from './lib/app.mjs';
import { writePicture } from './lib/images.mjs';
import { invokeCommands } from './lib/invoke.mjs';
import { mapped, pickMonitor, waitShownAt, waitUnmapped } from './lib/presenter.mjs';
import { projectionWindowId } from './lib/x11.mjs';
import { startFake } from './lib/fake.mjs';
import { goOffline, goOnline } from './lib/page.mjs';
import { waitFor } from './lib/webdriver.mjs';
import {
  catalogueRecord,
  doubleClick,
  rowByLabel,
  serviceRows,
  songRows,
  storedEvents,
  waitForCount,
  waitForLibrary,
} from './lib/library.mjs';
import { barState, cacheName, isBackEnd, isMedia, recordingRoute, wavBytes } from './lib/audio.mjs';

const byText = (tag, text) => `//${tag}[normalize-space(.)="${text}"]`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForBar(app, expected, timeout) {
  let last;
  await waitFor(
    async () => {
      last = await barState(app);
      if (expected === null) return last === null;
      return last !== null && Object.entries(expected).every(([k, v]) => last[k] === v);
    },
    { timeout, message: `bar ${JSON.stringify(expected)} (is ${JSON.stringify(last)})` },
  );
  return last;
}

async function pressPlay(app) {
  await (await app.session.find('.now-playing-bar button')).click();
}

async function tab(app, label) {
  await (await app.session.waitForElement(`//nav//button[normalize-space(.)="${label}"]`)).click();
}

async function select(app, title) {
  await (await rowByLabel(app, title)).click();
  await waitFor(
    async () =>
      app.session.execute(
        `return [...document.querySelectorAll('.song-list .song-row')].some((r) =>
      r.getAttribute('aria-current') === 'true' && r.querySelector('.song-label').textContent === arguments[0]);`,
        title,
      ),
    { message: `"${title}" selected` },
  );
}

test('A3-A6 the bar plays and caches, plays offline from the cache, falls back from a bad file, and the service list pre-caches', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  const recordings = { a: wavBytes(10), b: wavBytes(3, { hz: 660 }), c: wavBytes(2, { hz: 550 }) };
  const url = (k) => `${fake.url}/audio/hino-${k}.wav`;
  await fake.route({
    method: 'GET',
    path: '/public/chorels',
    json: [
      catalogueRecord('api-a', 'Hino A', { audio: url('a') }),
      catalogueRecord('api-b', 'Hino B', { audio: url('b') }),
      catalogueRecord('api-c', 'Hino C', { audio: url('c') }),
    ],
  });
  for (const k of ['a', 'b', 'c']) await fake.route(recordingRoute(`/audio/hino-${k}.wav`, recordings[k]));
  const requestsOf = async (k, kind) => (await fake.requests({ path: `/audio/hino-${k}.wav` })).filter(kind);

  await withApp(t, { env: { CANTRELA_CATALOGUE_URL: fake.url } }, async (app) => {
    const cache = join(app.home, '.cantrela', 'audio_cache');
    await waitForLibrary(app);
    await waitForCount(app, '3 louvores');

    // A3: played from its address while the back end caches it.
    await select(app, 'Hino A');
    await waitForBar(app, { play: 'Reproduzir', goTo: 'Ir para "Hino A"', playDisabled: false });
    await pressPlay(app);
    await waitForBar(app, { play: 'Pausar', total: '0:10' });
    await waitFor(async () => (await barState(app))?.time !== '0:00', { message: 'the time moves' });
    await waitFor(async () => (await requestsOf('a', isBackEnd)).length === 1, { message: "the back end's GET" });
    const fileA = join(cache, cacheName(url('a')));
    assert.match(cacheName(url('a')), /^[0-9a-f]{16}\.wav$/);
    await waitFor(() => existsSync(fileA), { message: 'the cache file' });
    assert.ok(readFileSync(fileA).equals(recordings.a), 'byte-equal');
    await waitFor(() => storedEvents(app, 'audio_played').length === 1, { message: 'audio_played' });
    const [{ name: collection }] = app.db(
      "SELECT c.name FROM songs s JOIN collections c ON c.id = s.collection_id WHERE s.title = 'Hino A'",
    );
    assert.deepEqual(storedEvents(app, 'audio_played'), [{ title: 'Hino A', collection }]);

    await tab(app, 'Opções');
    await waitForBar(app, { play: 'Pausar' });
    await tab(app, 'Editar');
    await waitForBar(app, null);
    await tab(app, 'Louvor');
    await waitForBar(app, { play: 'Reproduzir', goTo: 'Ir para "Hino A"' }); // the end

    // A4: offline, from the cache, without a request and without a policy violation.
    await fake.clearRequests();
    await goOffline(app);
    await waitForBar(app, { play: 'Reproduzir' });
    await pressPlay(app);
    await waitForBar(app, { play: 'Pausar' });
    await waitFor(async () => (await barState(app))?.time !== '0:00', { message: 'the time moves offline' });
    assert.deepEqual(await fake.requests({}), []);
    assert.deepEqual(await app.session.execute('return window.__CANTRELA_CSP_VIOLATIONS__;'), []);
    await pressPlay(app);
    await waitForBar(app, { play: 'Reproduzir' });
    await select(app, 'Hino B');
    await waitForBar(app, null);

    // A5: a bad file under B's cache name: the address is tried.
    writeFileSync(join(cache, cacheName(url('b'))), Buffer.from('isto não é um áudio'.repeat(50)));
    await goOnline(app);
    await waitForBar(app, { play: 'Reproduzir', goTo: 'Ir para "Hino B"' });
    await pressPlay(app);
    await waitForBar(app, { play: 'Pausar' });
    assert.ok((await requestsOf('b', isMedia)).length >= 1, "the media player's request");
    assert.equal((await requestsOf('b', isBackEnd)).length, 0, 'the cache answered the back end');
    await pressPlay(app);
    await waitForBar(app, { play: 'Reproduzir' });

    // A6: into the service list: downloaded ahead of time, not played.
    const played = storedEvents(app, 'audio_played').length;
    await doubleClick(app, await rowByLabel(app, 'Hino C'));
    await waitFor(async () => (await serviceRows(app)).length === 1, { message: 'in the service list' });
    const fileC = join(cache, cacheName(url('c')));
    await waitFor(() => existsSync(fileC), { message: "C's cache file" });
    assert.ok(readFileSync(fileC).equals(recordings.c), 'byte-equal');
    await sleep(500);
    assert.equal((await requestsOf('c', isBackEnd)).length, 1);
    assert.equal((await requestsOf('c', isMedia)).length, 0, 'nothing played');
    assert.equal(storedEvents(app, 'audio_played').length, played);
  });
});

test('A7 the end of a recording ends a projected picture, unless switched off; "Parar" pauses it', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  const recording = wavBytes(120);
  const url = `${fake.url}/audio/hino-a.wav`;
  await fake.route({
    method: 'GET',
    path: '/public/chorels',
    json: [catalogueRecord('api-a', 'Hino A', { audio: url })],
  });
  await fake.route(recordingRoute('/audio/hino-a.wav', recording));
  const home = makeHome();
  invokeCommands(home, [['save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' }]]);
  mkdirSync(join(home, '.cantrela', 'images'), { recursive: true });
  writePicture(join(home, '.cantrela', 'images', 'culto.png'));

  await withApp(t, { home, env: { CANTRELA_CATALOGUE_URL: fake.url } }, async (app) => {
    const s = app.session;
    const playThenProject = async () => {
      await tab(app, 'Louvor');
      await select(app, 'Hino A');
      await waitForBar(app, { play: 'Reproduzir', goTo: 'Ir para "Hino A"', playDisabled: false });
      await pressPlay(app);
      await waitForBar(app, { play: 'Pausar' });
      await tab(app, 'Galeria');
      await waitForBar(app, { play: 'Pausar' });
      await (await s.waitForElement('button[aria-label="Selecionar culto.png"]')).click();
      await pickMonitor(app, 'DUMMY1 (1920x1080)');
      await (await s.waitForElement(byText('button', 'Projetar'))).click();
      await waitShownAt(1280, 0, 1920, 1080);
      await s.waitForElement(byText('button', 'Parar'));
    };
    // The recording is long enough for the steps above on a busy machine; its end is brought
    // near by a click at the right end of its progress track.
    // A click that a busy page has not yet taken (the bar still far from the end) is given again.
    const skipToEnd = async () => {
      const nearEnd = async () => {
        const done = await s.execute(`const bar = document.querySelector('.now-playing-bar [role="slider"] > div');
          return !bar || parseFloat(bar.style.width) >= 90;`);
        return done;
      };
      await waitFor(
        async () => {
          const track = await s.find('.now-playing-bar [role="slider"]').catch(() => null);
          if (!track) return true;
          const { width } = await track.rect();
          await s.command('POST', '/actions', {
            actions: [
              {
                type: 'pointer',
                id: 'mouse',
                parameters: { pointerType: 'mouse' },
                actions: [
                  { type: 'pointerMove', origin: track.toJSON(), x: Math.floor(width / 2) - 2, y: 0 },
                  { type: 'pointerDown', button: 0 },
                  { type: 'pointerUp', button: 0 },
                ],
              },
            ],
          });
          await s.command('DELETE', '/actions');
          return waitFor(nearEnd, { timeout: 5_000 }).then(
            () => true,
            () => false,
          );
        },
        { message: 'the recording brought near its end' },
      );
    };
    await waitForLibrary(app);
    await waitFor(async () => (await songRows(app)).some((r) => r.label === 'Hino A'), { message: 'Hino A synced' });

    // The end closes the projection.
    await playThenProject();
    await skipToEnd();
    await waitForBar(app, null);
    await waitUnmapped();
    await s.waitForElement(byText('button', 'Projetar'));

    // Switched off: the picture stays.
    await tab(app, 'Opções');
    await (await s.waitForElement('nav[aria-label="Seções de configuração"] button[aria-label="Sistema"]')).click();
    const setting = await s.waitForElement('button[role="switch"][aria-label="Encerrar projeção ao fim do áudio"]');
    await setting.click();
    await waitFor(async () => (await setting.attribute('aria-checked')) === 'false', { message: 'the switch off' });
    await playThenProject();
    await skipToEnd();
    await waitForBar(app, null);
    await sleep(1000);
    assert.ok(mapped(projectionWindowId()), 'the projection stays');
    await (await s.find(byText('button', 'Parar'))).click();
    await waitUnmapped();

    // "Parar" while it plays pauses the recording.
    await playThenProject();
    await (await s.find(byText('button', 'Parar'))).click();
    await waitUnmapped();
    await tab(app, 'Louvor');
    await waitForBar(app, { play: 'Reproduzir', goTo: 'Ir para "Hino A"' });
    const position = () =>
      s.execute('return document.querySelector(\'.now-playing-bar [role="slider"] > div\').style.width;');
    const at = await position();
    assert.notEqual(at, '0%', 'paused where it was, not stopped');
    await sleep(1000);
    assert.equal(await position(), at, 'the time stands still');
  });
});

// Each command sent from the page, timed there: [{ cmd, ms, ok, value }].
function timedFromPage(app, calls) {
  return app.session.executeAsync(
    `
    const [calls, done] = arguments;
    (async () => {
      const out = [];
      for (const [cmd, args] of calls) {
        const started = performance.now();
        let ok = true, value;
        try { value = await window.webkit.messageHandlers.ipc.postMessage({ cmd, args }); } catch (e) { ok = false; value = String(e); }
        out.push({ cmd, ms: performance.now() - started, ok, value });
      }
      done(out);
    })();`,
    calls,
  );
}

test('UD4 seventy recordings trickling in never hold up file reads, imports, checks or cache look-ups', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  const count = 70;
  const url = (i) => `${fake.url}/lento/hino-${i}.mp3`;
  const records = Array.from({ length: count }, (_, i) => catalogueRecord(`api-${i}`, `Hino ${i}`, { audio: url(i) }));
  await fake.route({ method: 'GET', path: '/public/chorels', json: records });
  await fake.route({
    method: 'GET',
    path: '/public/setlists/longa',
    json: records.map((r) => ({ id: r.id, title: r.title })),
  });
  // 2 bytes a second: each recording would take more than half an hour.
  await fake.route({
    method: 'GET',
    prefix: '/lento/',
    bodyBase64: Buffer.alloc(4000, 1).toString('base64'),
    headers: { 'Content-Type': 'audio/mpeg' },
    bytesPerSecond: 2,
  });
  await fake.route({ method: 'HEAD', path: '/generate_204', status: 204 });
  const home = makeHome();
  mkdirSync(join(home, '.cantrela', 'images'), { recursive: true });
  const picture = writePicture(join(home, '.cantrela', 'images', 'culto.png'));
  const toImport = join(home, 'nova.png');
  writePicture(toImport);
  const env = { CANTRELA_CATALOGUE_URL: fake.url, CANTRELA_CONNECTIVITY_URL: `${fake.url}/generate_204` };

  await withApp(t, { home, env }, async (app) => {
    const s = app.session;
    const cache = join(app.home, '.cantrela', 'audio_cache');
    const downloads = async () => (await fake.requests({ prefix: '/lento/' })).filter(isBackEnd);
    await waitForLibrary(app);
    await waitForCount(app, `${count} louvores`, 30_000);

    // A long service list: its pre-cache asks for all seventy at once.
    await (await s.find('input[placeholder="ID da lista"]')).sendKeys('longa');
    await (await s.findXPath('//button[normalize-space(.)="Importar"]')).click();
    await waitFor(async () => (await serviceRows(app)).length === count, { message: 'the service list' });
    await waitFor(async () => (await downloads()).length === 3, { message: 'three downloads under way' });

    const calls = [
      ['plugin:fs|read_file', { path: join(app.home, '.cantrela', 'images', 'culto.png') }],
      ['import_images', { paths: [toImport] }],
      ['check_connectivity', {}],
      ['get_cached_audio_path', { audioUrl: url(0) }],
    ];
    // Every answer within 2 s, measured in the page. A busy machine may slow one round; answers
    // that waited for the downloads would wait in every round (they last far longer).
    let rounds = [];
    for (let round = 0; round < 3; round++) {
      const answers = await timedFromPage(app, calls);
      rounds.push(answers.map(({ cmd, ms }) => `${cmd} ${Math.round(ms)} ms`).join(', '));
      for (const a of answers) assert.ok(a.ok, `${a.cmd}: ${a.value}`);
      assert.equal(Buffer.from(answers[0].value, 'base64').equals(picture), true, 'the picture read');
      assert.ok(
        answers[1].value.some((p) => p.size === picture.length),
        'the import',
      );
      assert.equal(answers[2].value, true, 'online');
      assert.equal(answers[3].value, null, 'not cached yet');
      if (answers.every((a) => a.ms < 2000)) break;
      assert.ok(round < 2, `no round answered within 2 s: ${rounds.join(' | ')}`);
    }
    t.diagnostic(`answers: ${rounds.join(' | ')}`);
    // They came while every download was still under way, and no more than three ran at once.
    assert.equal((await downloads()).length, 3);
    assert.deepEqual(
      readdirSync(cache).filter((n) => !n.includes('.part-')),
      [],
    );
  });
});

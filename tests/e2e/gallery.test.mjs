// The picture gallery as the operator meets it: importing through the dialog (its seam and the
// real chooser), thumbnails and the preview from the files' bytes, a failed import, deleting, and
// a picture that may not be read.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { descendants, makeHome, withApp } from './lib/app.mjs';
import { mkdirSync } from 'node:fs';
import { waitShownAt, waitUnmapped } from './lib/presenter.mjs';
import { closeWindowById } from './lib/x11.mjs';
import { chooseInRealDialog, dialogCalls, dialogSeam, privateDir } from './lib/dialog.mjs';
import { openGallery } from './lib/gallery.mjs';
import { animatedWebp, codeGroupsWebp, flatLosslessWebp, repeatedScanJpeg, writePicture } from './lib/images.mjs';
import { recordingRoute, wavBytes } from './lib/audio.mjs';
import { startFake } from './lib/fake.mjs';
import { storedEvents } from './lib/library.mjs';
import { startSettled } from './lib/page.mjs';
import { STATE_LIMIT_MS, waitFor } from './lib/webdriver.mjs';
import { setTimeout as sleep } from 'node:timers/promises';

const byText = (tag, text) => `//${tag}[normalize-space(.)="${text}"]`;
const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}';

// The thumbnails in the page: label, pressed mark, and how their picture stands.
function thumbs(app) {
  return app.session.execute(`return [...document.querySelectorAll('.gallery-thumb')].map((b) => {
    const img = b.querySelector('img');
    return {
      label: b.getAttribute('aria-label'),
      pressed: b.getAttribute('aria-pressed'),
      src: img ? img.getAttribute('src') : null,
      shown: !!img && img.complete && img.naturalWidth > 0,
      broken: b.querySelector('[role="img"]')?.getAttribute('aria-label') ?? null,
    };
  });`);
}

async function waitForThumbs(app, count, message) {
  let last;
  await waitFor(
    async () => {
      last = await thumbs(app);
      return last.length === count && last.every((t) => t.shown || t.broken);
    },
    { message: `${message} (${JSON.stringify(last)})` },
  );
  return last;
}

const galleryFiles = (app) => readdirSync(join(app.home, '.cantrela', 'images')).sort();

test('G1-G5 import, preview, a failed import, deletion and an unreadable link', async (t) => {
  const seam = dialogSeam();
  const pictures = privateDir('pictures-');
  await withApp(t, { env: { CANTRELA_TEST_DIALOG: seam.file } }, async (app) => {
    const s = app.session;
    await openGallery(app);
    // G1
    await s.waitForElement(byText('p', 'Nenhuma imagem importada'));
    await s.waitForElement(byText('p', 'Importe imagens para projetá-las'));
    assert.ok(statSync(join(app.home, '.cantrela', 'images')).isDirectory());
    const a = join(pictures, 'a.png');
    const b = join(pictures, 'b.JPG');
    writePicture(a, { size: 1_048_577 });
    writePicture(b, { colour: [10, 200, 10] });
    seam.answer([a, b]);
    await (await s.find(byText('button', 'Importar'))).click();
    let shown = await waitForThumbs(app, 2, 'two thumbnails');
    const names = galleryFiles(app);
    assert.equal(names.length, 2);
    assert.deepEqual(
      shown.map((x) => x.label),
      names.map((n) => `Selecionar ${n}`),
      'in filename order',
    );
    assert.deepEqual(names.map((n) => n.split('.').pop()).sort(), ['jpg', 'png']);
    for (const n of names) assert.match(n, new RegExp(`^${UUID}\\.(png|jpg)$`));
    // Small copies made by the back end, streamed through the asset address.
    const thumbsDir = encodeURIComponent(join(app.home, '.cantrela', 'thumbnails') + '/');
    assert.ok(
      shown.every((x) => x.shown && x.src.startsWith(`asset://localhost/${thumbsDir}`)),
      JSON.stringify(shown),
    );
    assert.deepEqual(dialogCalls(app).at(-1), {
      multiple: true,
      filters: [{ name: 'Imagens', extensions: ['jpg', 'jpeg', 'png', 'webp'] }],
    });

    // G2
    const aCopy = names.find((n) => statSync(join(app.home, '.cantrela', 'images', n)).size === 1_048_577);
    await (await s.find(`button[aria-label="Selecionar ${aCopy}"]`)).click();
    await waitFor(async () => (await thumbs(app)).find((x) => x.label === `Selecionar ${aCopy}`).pressed === 'true', {
      message: 'pressed',
    });
    await waitFor(
      async () =>
        s.execute(
          `const img = document.querySelector('img.gallery-preview');
      return !!img && img.getAttribute('src') === arguments[0] && img.complete && img.naturalWidth > 0;`,
          `asset://localhost/${encodeURIComponent(join(app.home, '.cantrela', 'images', aCopy))}`,
        ),
      { message: 'the preview' },
    );
    assert.equal(
      await s.execute("return document.querySelector('.gallery-image-info').textContent;"),
      `${aCopy} | 1.0 MB`,
    );

    // G3
    const c = join(pictures, 'c.png');
    const big = join(pictures, 'big.png');
    const d = join(pictures, 'd.png');
    writePicture(c, { colour: [0, 0, 200] });
    writePicture(big, { size: 20_971_521 });
    writePicture(d);
    seam.answer([c, big, d]);
    await (await s.find(byText('button', 'Importar Imagens'))).click();
    const alert = await s.waitForElement('[role="alert"]');
    assert.equal(await alert.text(), `Imagem muito grande: '${big}'. Máximo 20MB.`);
    shown = await waitForThumbs(app, 3, "c's thumbnail");
    assert.ok(shown.every((x) => x.shown));
    assert.equal(galleryFiles(app).length, 3, 'd is not copied');
    assert.ok(await (await s.find(byText('button', 'Importar Imagens'))).enabled());
    await waitFor(() => storedEvents(app, 'error').some((e) => e.source === 'store.importImages'), {
      message: 'the error event',
    });

    // G4
    const deleteButton = await s.find(byText('button', 'Excluir'));
    await deleteButton.click();
    await s.waitForElement(byText('h2', 'Excluir Imagem'));
    await s.waitForElement(byText('p', 'Esta ação não pode ser desfeita'));
    await waitFor(async () => (await (await s.activeElement()).text()) === 'Cancelar', {
      message: 'focus on "Cancelar"',
    });
    await (await s.find(byText('button', 'Cancelar'))).click();
    assert.equal(galleryFiles(app).length, 3);
    await deleteButton.click();
    await (await s.waitForElement('//div[@role="dialog"]//button[normalize-space(.)="Excluir"]')).click();
    await s.waitForElement(byText('p', 'Selecione uma imagem para visualizar'));
    await s.waitForElement(byText('span', 'Imagem excluída com sucesso'));
    assert.ok(!existsSync(join(app.home, '.cantrela', 'images', aCopy)));
    await waitForThumbs(app, 2, 'the thumbnail gone');
    // Its thumbnail went with it: those of the two left remain.
    assert.equal(readdirSync(join(app.home, '.cantrela', 'thumbnails')).length, 2);
    const toastShownAt = Date.now();
    await waitFor(async () => (await s.findAll(byText('span', 'Imagem excluída com sucesso'))).length === 0, {
      message: 'the toast goes',
    });
    assert.ok(Date.now() - toastShownAt > 1000, 'the toast stays a while');

    // G5
    const outside = join(pictures, 'fora.png');
    writePicture(outside);
    symlinkSync(outside, join(app.home, '.cantrela', 'images', 'x.png'));
    await (await s.find(byText('button', 'Louvor'))).click();
    await openGallery(app);
    shown = await waitForThumbs(app, 3, 'the link listed');
    const link = shown.find((x) => x.label === 'Selecionar x.png');
    assert.equal(link.broken, 'Erro ao carregar x.png');
    assert.ok(shown.filter((x) => x !== link).every((x) => x.shown));
    await waitFor(() => storedEvents(app, 'error').some((e) => e.source === 'gallery.loadImage'), {
      message: 'gallery.loadImage reported',
    });
  });

  // G1, the real chooser: the path typed into GTK's own dialog.
  writeFileSync(seam.file, '');
  await withApp(t, {}, async (app) => {
    await openGallery(app);
    await app.session.waitForElement(byText('p', 'Nenhuma imagem importada'));
    await (await app.session.find(byText('button', 'Importar Imagens'))).click();
    await chooseInRealDialog(app, join(pictures, 'a.png'));
    await waitForThumbs(app, 1, 'one more thumbnail');
  });
});

test('G6 a picture on DUMMY1: project, freeze, stop, and a window closed from outside', async (t) => {
  const home = makeHome();
  mkdirSync(join(home, '.cantrela', 'images'), { recursive: true });
  writePicture(join(home, '.cantrela', 'images', 'culto.png'));
  await withApp(t, { home }, async (app) => {
    const s = app.session;
    await openGallery(app);
    await (await s.waitForElement('button[aria-label="Selecionar culto.png"]')).click();
    await (await s.waitForElement('button[aria-label="Exibir em"]')).click();
    await waitFor(
      async () => {
        const labels = await s.execute(
          'return [...document.querySelectorAll(\'[role="option"]\')].map((o) => o.textContent.trim());',
        );
        return JSON.stringify(labels) === JSON.stringify(['DUMMY0 (1280x720)', 'DUMMY1 (1920x1080)']);
      },
      { message: 'the two monitors listed' },
    );
    // The list is placed next to its button a moment after it appears.
    await waitFor(
      async () => {
        await (await s.findXPath('//*[@role="option"][normalize-space(.)="DUMMY1 (1920x1080)"]')).click();
        return true;
      },
      { message: 'DUMMY1 chosen' },
    );
    await (await s.waitForElement(byText('button', 'Projetar'))).click();
    await waitShownAt(1280, 0, 1920, 1080);
    await s.waitForElement(byText('button', 'Parar'));
    await waitFor(() => storedEvents(app, 'image_projected').length === 1, { message: 'image_projected' });
    assert.deepEqual(storedEvents(app, 'image_projected'), [{ filename: 'culto.png' }]);

    await (await s.find(byText('button', 'Congelar'))).click();
    const frozen = await s.waitForElement(byText('button', 'Congelado'));
    assert.equal(await frozen.attribute('title'), 'Descongelar projeção');
    const remove = await s.find(byText('button', 'Excluir'));
    assert.equal(await remove.enabled(), false);
    assert.equal(await remove.attribute('title'), 'Pare a projeção antes de excluir');
    await frozen.click();
    await s.waitForElement(byText('button', 'Congelar'));
    await (await s.find(byText('button', 'Parar'))).click();
    await waitUnmapped();

    await (await s.waitForElement(byText('button', 'Projetar'))).click();
    const id = await waitShownAt(1280, 0, 1920, 1080);
    closeWindowById(id);
    await s.waitForElement(byText('button', 'Projetar'));
  });
});

// The page asks for each thumbnail `rounds` times more (as each opening of the gallery does) and
// does not wait for them; then sends each call in turn, timing it and noting how many thumbnail
// requests had been answered when its answer came. The thumbnails' answers stay in the page.
const ASK_WHILE_MAKING = `
  const [paths, rounds, calls, done] = arguments;
  const post = (cmd, args) => window.webkit.messageHandlers.ipc.postMessage({ cmd, args });
  window.__thumbnails = { asked: 0, answers: [] };
  for (let round = 0; round < rounds; round++) {
    for (const path of paths) {
      window.__thumbnails.asked++;
      post('image_thumbnail', { path }).then(
        (value) => window.__thumbnails.answers.push({ ok: true, value }),
        (error) => window.__thumbnails.answers.push({ ok: false, value: String(error) }));
    }
  }
  (async () => {
    const out = [];
    for (const [cmd, args] of calls) {
      const started = performance.now();
      let ok = true, value;
      try { value = await post(cmd, args); } catch (e) { ok = false; value = String(e); }
      out.push({ cmd, ms: performance.now() - started, ok, value, thumbnailsAnswered: window.__thumbnails.answers.length });
    }
    done({ asked: window.__thumbnails.asked, out });
  })();`;

test('G7 twelve pictures that repeat a scan: file reads, a recording, imports and checks answer while their thumbnails are made', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  const recording = wavBytes(1);
  await fake.route(recordingRoute('/audio/hino.wav', recording));
  await fake.route({ method: 'HEAD', path: '/generate_204', status: 204 });
  const home = makeHome();
  const images = join(home, '.cantrela', 'images');
  mkdirSync(images, { recursive: true });
  // 64 megapixels of one grey, each scan walking the whole picture again: a decode takes the
  // whole memory allowance, so the twelve are made one after another.
  const costly = repeatedScanJpeg(8000, 8000, 1000);
  const paths = Array.from({ length: 12 }, (_, i) => join(images, `repetida-${String(i).padStart(2, '0')}.jpg`));
  for (const p of paths) writeFileSync(p, costly);
  const toImport = join(home, 'nova.png');
  const picture = writePicture(toImport);
  // A picture of the data folder the page reads.
  const readable = join(home, '.cantrela', 'leitura.png');
  writeFileSync(readable, picture);
  const env = { CANTRELA_CONNECTIVITY_URL: `${fake.url}/generate_204` };

  await withApp(t, { home, env }, async (app) => {
    const s = app.session;
    await openGallery(app);
    await waitFor(async () => (await thumbs(app)).length === 12, { message: 'the grid asks for the twelve' });
    const calls = [
      ['plugin:fs|read_file', { path: readable }],
      ['download_audio', { audioUrl: `${fake.url}/audio/hino.wav`, playing: true }],
      ['get_cached_audio_path', { audioUrl: `${fake.url}/audio/hino.wav` }],
      ['import_images', { paths: [toImport] }],
      ['check_connectivity', {}],
    ];
    // Six rounds more than the grid's: more requests than the shared pool has workers (64). The
    // answers that waited for the thumbnails would come only after minutes; the limit is the
    // usual one for a state.
    await s.setTimeouts({ script: STATE_LIMIT_MS });
    const { asked, out } = await s.executeAsync(ASK_WHILE_MAKING, paths, 6, calls);
    t.diagnostic(
      `answers: ${out.map(({ cmd, ms, thumbnailsAnswered }) => `${cmd} ${Math.round(ms)} ms (${thumbnailsAnswered} of ${asked} thumbnails answered)`).join(', ')}`,
    );
    for (const a of out) assert.ok(a.ok, `${a.cmd}: ${a.value}`);
    assert.equal(Buffer.from(out[0].value, 'base64').equals(picture), true, 'the picture read');
    const cached = join(app.home, '.cantrela', 'audio_cache');
    assert.ok(out[1].value.startsWith(cached + '/'), `the recording: ${out[1].value}`);
    assert.equal(out[2].value, out[1].value, 'the recording found in the cache');
    assert.ok(
      out[3].value.some((p) => p.size === picture.length),
      'the import',
    );
    assert.equal(out[4].value, true, 'online');
    // Every answer came while the thumbnails were still being made.
    for (const a of out) assert.ok(a.thumbnailsAnswered < asked, `${a.cmd} waited for the thumbnails`);

    // Then every thumbnail is the grey square: a decode stopped at its work budget, whose file
    // the page's requests for the same picture share.
    let answers = [];
    await waitFor(
      async () => {
        answers = await s.execute('return window.__thumbnails.answers;');
        return answers.length === asked;
      },
      { timeout: 300_000, message: 'every thumbnail answered' },
    );
    assert.ok(
      answers.every((a) => a.ok),
      JSON.stringify(answers.filter((a) => !a.ok)),
    );
    const files = [...new Set(answers.map((a) => a.value))];
    assert.equal(files.length, 12);
    const square = readFileSync(files[0]);
    for (const f of files) {
      assert.ok(f.startsWith(join(app.home, '.cantrela', 'thumbnails') + '/'), f);
      assert.ok(readFileSync(f).equals(square), `${f} is the grey square`);
    }
    assert.equal(
      execFileSync('convert', [files[0], '-format', '%w %h %[fx:round(mean*255)]', 'info:'], { encoding: 'utf8' }),
      '256 256 128',
    );
    const shown = await waitForThumbs(app, 12, 'the grid drawn');
    assert.ok(
      shown.every((x) => x.shown),
      JSON.stringify(shown),
    );
  });
});

// ---------------------------------------------------------------- animations in the grid

// A memory figure of /proc/<pid>/status ("VmRSS": resident now; "VmHWM": the highest since the
// last reset, which makes it the present size) summed over the program and every process it
// started, in MiB. Resident memory, not proportional: shared pages would otherwise count for
// less the more other web views the machine runs.
function treeMiB(pid, field) {
  let kb = 0;
  for (const p of [pid, ...descendants(pid)]) {
    try {
      kb += Number(
        new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${p}/status`, 'utf8'))?.[1] ?? 0,
      );
    } catch {
      /* ended meanwhile */
    }
  }
  return kb / 1024;
}

// Processor time the program and every process it started have used, in seconds.
function treeCpuSeconds(pid) {
  let ticks = 0;
  for (const p of [pid, ...descendants(pid)]) {
    try {
      const fields = readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      /* ended meanwhile */
    }
  }
  return ticks / 100;
}

function resetPeaks(pid) {
  for (const p of [pid, ...descendants(pid)]) {
    try {
      writeFileSync(`/proc/${p}/clear_refs`, '5');
    } catch {
      /* ended meanwhile */
    }
  }
}

// In the main page: opens the gallery and answers, once every one of `count` tiles has drawn its
// picture, how long that took and what each tile shows.
const TILES_DRAWN = `
  const [count, done] = arguments;
  (async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const t0 = performance.now();
    [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Galeria').click();
    for (;;) {
      await frame();
      const imgs = [...document.querySelectorAll('.gallery-thumb img')];
      if (imgs.length === count && imgs.every((i) => i.complete && i.naturalWidth > 0)) {
        done({ ms: performance.now() - t0, srcs: imgs.map((i) => decodeURIComponent(i.getAttribute('src'))) });
        return;
      }
    }
  })();`;

const ANIMATIONS = 10;

// The gallery of ten animations (256 × 1024, eight frames) made by `frame`, opened: how long its
// tiles took, the program's memory once they are drawn, and its processor time over 3 s then.
async function openGalleryOf(t, name, frame) {
  const home = makeHome();
  const images = join(home, '.cantrela', 'images');
  mkdirSync(images, { recursive: true });
  for (let i = 0; i < ANIMATIONS; i++) {
    writeFileSync(
      join(images, `${name}-${i}.webp`),
      animatedWebp(
        256,
        1024,
        Array.from({ length: 8 }, (_, f) => frame(i, f)),
      ),
    );
  }
  return withApp(t, { home }, async (app) => {
    const s = app.session;
    // Both windows' pages in place (the projection window is prepared once the list is on screen).
    await startSettled(app);
    await s.setTimeouts({ script: STATE_LIMIT_MS });
    resetPeaks(app.pid);
    const { ms, srcs } = await s.executeAsync(TILES_DRAWN, ANIMATIONS);
    await sleep(2000);
    const cpu = treeCpuSeconds(app.pid);
    await sleep(3000);
    const busy = (treeCpuSeconds(app.pid) - cpu) / 3;
    return {
      ms,
      srcs,
      busy,
      rss: treeMiB(app.pid, 'VmRSS'),
      peak: treeMiB(app.pid, 'VmHWM'),
      thumbnails: join(app.home, '.cantrela', 'thumbnails'),
    };
  });
}

test('G8 ten animations whose frames ask for hundreds of megabytes of tables: tiles at once, memory and processor as for plain ones', async (t) => {
  // The anchor: ten plain animations of the same size, measured in the same run first.
  const colours = [
    [200, 40, 40],
    [40, 200, 40],
    [40, 40, 200],
    [200, 200, 40],
  ];
  const plain = await openGalleryOf(t, 'simples', (i, f) =>
    flatLosslessWebp(256, 1024, colours[(i + f) % colours.length]),
  );
  // 65,536 sets of codes in every frame: 3.9 MB a file.
  const costly = codeGroupsWebp(256, 1024, 65536);
  const heavy = await openGalleryOf(t, 'pesada', () => costly);
  const figure = (r) =>
    `tiles ${Math.round(r.ms)} ms, ${Math.round(r.rss)} MiB (peak ${Math.round(r.peak)} MiB), ${(100 * r.busy).toFixed(0)} % of a processor`;
  t.diagnostic(`plain: ${figure(plain)}; code groups: ${figure(heavy)}`);

  // Each tile is a thumbnail, never the animation itself: the first frame, or the grey square of a
  // frame that could not be decoded within its share.
  for (const r of [plain, heavy]) {
    for (const src of r.srcs) assert.ok(src.startsWith(`asset://localhost/${r.thumbnails}/`), src);
  }
  const file = (r, i) => r.srcs[i].slice('asset://localhost/'.length);
  // Width, height and mean colour of a thumbnail.
  const look = (f) =>
    execFileSync(
      'convert',
      [f, '-format', '%w %h %[fx:round(mean.r*255)] %[fx:round(mean.g*255)] %[fx:round(mean.b*255)]', 'info:'],
      { encoding: 'utf8' },
    )
      .split(' ')
      .map(Number);
  const near = (seen, wanted, what) =>
    assert.ok(
      seen.every((v, k) => Math.abs(v - wanted[k]) <= 3),
      `${what}: ${seen} against ${wanted}`,
    );
  near(look(file(heavy, 0)), [256, 256, 128, 128, 128], 'the grey square');
  for (let i = 0; i < ANIMATIONS; i++) assert.ok(readFileSync(file(heavy, i)).equals(readFileSync(file(heavy, 0))));
  // The plain ones' first frames, in the grid's order (by name).
  for (let i = 0; i < ANIMATIONS; i++)
    near(look(file(plain, i)), [256, 1024, ...colours[i % colours.length]], `tile ${i}`);

  // Limits that only catch the fault (tiles after 13.6 s against 0.5 s, 1,378 MB against 703 MB,
  // two processors kept busy), each set against its anchor.
  assert.ok(heavy.ms < plain.ms + 5000, `tiles in ${Math.round(heavy.ms)} ms against ${Math.round(plain.ms)} ms`);
  for (const key of ['rss', 'peak']) {
    assert.ok(
      heavy[key] < plain[key] + 100,
      `${key}: ${Math.round(heavy[key])} MiB against ${Math.round(plain[key])} MiB`,
    );
  }
  assert.ok(heavy.busy < plain.busy + 0.5, `${heavy.busy.toFixed(2)} of a processor against ${plain.busy.toFixed(2)}`);
});

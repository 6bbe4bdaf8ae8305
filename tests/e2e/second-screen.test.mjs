// The second screen shows only what the operator asked for: the clock ends when its window or its
// monitor goes, a long stanza still paints, markup in a slide is drawn as text and never moves the
// page, a page whose process keeps dying is given up cleanly, a large clock picture is refused,
// and a window made on demand is black until its page paints.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { activateWindow, pressKeys, windowGeometry, withApp } from './lib/app.mjs';
import { invokeCommands } from './lib/invoke.mjs';
import { writePicture } from './lib/images.mjs';
import { waitForLibrary } from './lib/library.mjs';
import {
  CASTELO,
  clickText,
  mainText,
  monitorLabel,
  presenterHome,
  selectSong,
  waitForMainText,
  waitShownAt,
} from './lib/presenter.mjs';
import { Keys, waitFor } from './lib/webdriver.mjs';
import { startFake } from './lib/fake.mjs';
import { toProjectionPage, waitForPageLine } from './lib/projection-page.mjs';
import { bibleRead, startSettled } from './lib/page.mjs';
import { closeWindowById, outputOff, outputOn, projectionWindowId, webProcesses } from './lib/x11.mjs';
import { nothingOverTheScreenFor, overTheScreen } from './lib/screen.mjs';

async function ok(app, cmd, args = {}) {
  const r = await app.invoke(cmd, args);
  assert.equal(r.error, undefined, `${cmd}: ${r.error}`);
  return r.value;
}

// The library up, the song selected, DUMMY1 chosen.
async function presenterReady(app) {
  await waitForLibrary(app);
  // The window prepared at start is in place: a reset before it comes would be undone by it.
  await startSettled(app);
  await selectSong(app, CASTELO.title);
  await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
}

// ---------------------------------------------------------------- the clock and its window

// The clock tab with its monitor list loaded (DUMMY1 chosen, the last projected monitor).
async function clockTab(app) {
  await waitForLibrary(app);
  await clickText(app, 'button', 'Relógio');
  await waitForMainText(app, 'DUMMY1 (1920x1080)');
}

// A count-down of five minutes, or the time of day, projected full screen on DUMMY1.
async function projectClock(app, mode) {
  if (mode === 'timer') {
    await (await app.session.waitForElement('//button[@role="tab"][normalize-space(.)="Timer"]')).click();
    const minutes = await app.session.waitForElement('input[aria-label="Minutos"]');
    await minutes.retype('5');
  }
  await clickText(app, 'button', 'Projetar');
  await waitForMainText(app, mode === 'timer' ? 'Pausar' : 'Parar Projeção');
  return waitShownAt(1280, 0, 1920, 1080);
}

const slidesSent = (app) =>
  app
    .stdout()
    .split('\n')
    .filter((l) => l.includes('[projection] project_slide chamado')).length;

// The clock let go: "Projetar" offered again, and for 10 s no window of the program comes over
// the screen and no clock slide is sent, after which no projection window exists at all.
async function clockEnded(app) {
  await waitFor(
    async () => {
      const text = await mainText(app);
      return text.includes('Projetar') && !text.includes('Parar Projeção') && !text.includes('Pausar');
    },
    { message: 'the clock tab offers "Projetar" again' },
  );
  await waitFor(() => overTheScreen(app).length === 0, { message: 'no window of the program over the screen' });
  const sent = slidesSent(app);
  await nothingOverTheScreenFor(app, 10_000);
  assert.equal(projectionWindowId(), null, 'no projection window 10 s later');
  assert.equal(slidesSent(app), sent, 'no clock slide sent after the end');
}

for (const mode of ['timer', 'clock']) {
  test(`PF1 a ${mode === 'timer' ? 'count-down' : 'clock'} on DUMMY1 ends when DUMMY1 is unplugged; nothing comes over DUMMY0`, async (t) => {
    t.after(() => outputOn('DUMMY1', '1920x1080', 1280, 0));
    await withApp(t, { home: presenterHome() }, async (app) => {
      await clockTab(app);
      await projectClock(app, mode);
      outputOff('DUMMY1');
      await app.waitForOutput('[projection] Monitor da projeção removido: DUMMY1');
      await clockEnded(app);
      assert.ok((await mainText(app)).includes('DUMMY0 (1280x720)'), 'DUMMY0 chosen');
    });
  });
}

test('PF1 a clock whose window is closed from outside ends', async (t) => {
  await withApp(t, { home: presenterHome() }, async (app) => {
    await clockTab(app);
    const id = await projectClock(app, 'clock');
    closeWindowById(id);
    await app.waitForOutput('[projection] Janela de projeção destruída, emitindo evento projection-closed');
    await clockEnded(app);
    // The next start makes a new window.
    await clickText(app, 'button', 'Projetar');
    await waitShownAt(1280, 0, 1920, 1080);
  });
});

// ---------------------------------------------------------------- what a slide may bring

// Runs `script` on the projection page, then comes back to the main page.
async function onProjection(app, script, ...args) {
  const s = app.session;
  const main = await s.command('GET', '/window');
  try {
    await toProjectionPage(s);
    return await s.execute(script, ...args);
  } finally {
    await s.switchToWindow(main);
  }
}

// What the projection page draws: the content's text, its markup and size, the title's size,
// and the page's address.
const DRAWN = `
  const box = document.querySelector('[data-testid="projection-content"]');
  const text = box && box.firstElementChild;
  const title = document.querySelector('[data-testid="projection-title"]');
  return {
    href: location.href,
    text: text ? text.textContent : null,
    html: text ? text.innerHTML : null,
    elements: text ? text.querySelectorAll('*').length : null,
    size: box ? parseFloat(getComputedStyle(box).fontSize) : null,
    room: box ? box.clientHeight : null,
    overflows: box ? box.scrollHeight > box.clientHeight : null,
    titleSize: title ? parseFloat(getComputedStyle(title).fontSize) : null,
    titleRoom: title ? title.clientHeight : null,
  };`;

async function drawnWhen(app, test, message) {
  return waitFor(
    async () => {
      const d = await onProjection(app, DRAWN);
      return test(d) ? d : null;
    },
    { message },
  );
}

// 2,000 lines of 59 characters, no blank line: one stanza of 120,000 characters.
const lineOf = (i) =>
  `linha ${String(i).padStart(4, '0')} da estrofe sem fim que o catálogo trouxe inteira`.slice(0, 59);
const ENDLESS = {
  title: 'Estrofe Sem Fim',
  number: 7,
  collectionName: 'Avulsos',
  content: Array.from({ length: 2000 }, (_, i) => lineOf(i)).join('\n'),
};

test('PF3 one stanza of 120,000 characters projects with F5 and moves on; absurd sizes draw at a clamped size', async (t) => {
  await withApp(t, { home: presenterHome([ENDLESS]) }, async (app) => {
    await waitForLibrary(app);
    await selectSong(app, ENDLESS.title);
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
    assert.ok((await mainText(app)).includes('Estrofe 2'), 'the stanza is several slides');
    await app.session.pressKeys(Keys.F5);
    await waitForMainText(app, 'AO VIVO');
    await waitShownAt(1280, 0, 1920, 1080);
    const first = await drawnWhen(app, (d) => d.text?.startsWith('LINHA 0000'), 'the first slide drawn');
    assert.ok(!first.text.includes('LINHA 1999'), 'not the whole stanza on one slide');
    assert.ok(!first.overflows && first.size >= 8, `fitted: ${first.size}px`);
    const last = Math.max(...[...first.text.matchAll(/LINHA (\d{4})/g)].map((m) => Number(m[1])));
    const next = `LINHA ${String(last + 1).padStart(4, '0')}`;

    await app.session.pressKeys(Keys.RIGHT);
    await drawnWhen(app, (d) => d.text?.startsWith(next), `the next slide from ${next}`);
    await waitForMainText(app, 'Estrofe 2 de ');

    // Sizes sent straight: none hangs the page, none draws an invisible text.
    for (const size of [1e308, 0, 1e-300]) {
      await ok(app, 'project_slide', {
        monitor: 'DUMMY1',
        title: `TAMANHO ${size}`,
        content: `TEXTO ${size}`,
        itemType: 'song',
        titleSize: size,
        lyricsSize: size,
      });
      const d = await drawnWhen(app, (x) => x.text === `TEXTO ${size}`, `the slide sized ${size}`);
      assert.ok(d.size >= 8 && d.size <= d.room && !d.overflows, `text at ${d.size}px in ${d.room}px`);
      assert.ok(d.titleSize >= 8 && d.titleSize <= d.titleRoom, `title at ${d.titleSize}px in ${d.titleRoom}px`);
    }
  });
});

// A line of 5,000 emoji: each slide is cut between whole characters, so the bridge takes it.
const EMOJI = {
  title: 'Louvor Em Emoji',
  number: 8,
  collectionName: 'Avulsos',
  content: `x${'\u{1F64F}'.repeat(5000)}`,
};

test('BI3 a song of 5,000 emoji projects with F5, slide after slide', async (t) => {
  await withApp(t, { home: presenterHome([EMOJI]) }, async (app) => {
    await waitForLibrary(app);
    await selectSong(app, EMOJI.title);
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
    assert.ok((await mainText(app)).includes('Estrofe 2'), 'the line is several slides');
    await app.session.pressKeys(Keys.F5);
    await waitShownAt(1280, 0, 1920, 1080);
    const first = await drawnWhen(app, (d) => d.text?.startsWith('X\u{1F64F}'), 'the first slide drawn');
    assert.equal([...first.text].length, 3000);
    await app.session.pressKeys(Keys.RIGHT);
    const second = await drawnWhen(
      app,
      (d) => d.text?.startsWith('\u{1F64F}') && d.text !== first.text,
      'the second slide drawn',
    );
    assert.equal([...second.text].length, 2001);
    assert.ok(!`${app.stdout()}${app.stderr()}`.includes('[projection] Erro ao projetar'), 'no slide refused');
  });
});

const HOSTILE = (port) => [
  `<meta http-equiv="refresh" content="0;url=app://localhost/index.html#/settings">`,
  `<meta http-equiv=refresh content="0;url=http://127.0.0.1:${port}/refresh">`,
  `<video src="http://127.0.0.1:${port}/video.mp4" autoplay></video>`,
  `<iframe srcdoc="<img src=http://127.0.0.1:${port}/frame.png>"></iframe>`,
  `<img src=x onerror="location.hash='#/settings'">`,
  `<img src="http://127.0.0.1:${port}/img.png">`,
  '<b>x</b>',
];

test('PF4 markup in a slide is drawn as text, requests nothing and never moves the projection page', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  await withApp(t, { home: presenterHome() }, async (app) => {
    await waitForLibrary(app);
    await waitForPageLine(app, '[projection] prewarm: concluído no monitor: DUMMY1');
    const own = 'app://localhost/index.html#/projection';
    const slide = (content) => ({ monitor: 'DUMMY1', title: '', content, itemType: 'song', lyricsSize: 72 });
    for (const content of HOSTILE(fake.port)) {
      await ok(app, 'project_slide', slide(content));
      const d = await drawnWhen(app, (x) => x.text === content, `drawn as text: ${content}`);
      assert.equal(d.elements, 0, content);
      assert.equal(d.href, own);
    }
    // The system's own markup still draws; the page stayed where it was.
    await ok(app, 'project_slide', slide('SANTO<br /><span class="text-yellow-400 font-bold italic">(BIS)</span>'));
    const d = await drawnWhen(app, (x) => x.text === 'SANTO(BIS)', 'the next slide');
    assert.equal(d.html, 'SANTO<br><span class="text-yellow-400 font-bold italic">(BIS)</span>');
    assert.equal(d.href, own);

    // Whatever moves the page (a script here), it comes back to its own page and its slide.
    for (const move of [
      'location.assign("app://localhost/index.html#/settings")',
      'history.pushState(null, "", "#/settings")',
      `location.href = "http://127.0.0.1:${fake.port}/away"`,
    ]) {
      await onProjection(app, `${move}; return null;`);
      await drawnWhen(app, (x) => x.href === own && x.text === 'SANTO(BIS)', `back on its page after ${move}`);
    }
    await sleep(1000);
    assert.deepEqual(
      (await fake.requests()).map((r) => r.path),
      [],
      'no request reached the loopback server',
    );
  });
});

// ---------------------------------------------------------------- large pictures

const MIB = 1024 * 1024;

// Resident memory of the program's own process, in bytes: now, and at its peak since the last
// reset (a reset makes the peak the present size).
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status)[1]) * 1024;
  return { now: kib('VmRSS'), peak: kib('VmHWM') };
}
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');

// How much the program's memory peaked above where it stood while `work` ran.
async function growthDuring(pid, work) {
  resetPeak(pid);
  const before = memory(pid).now;
  const result = await work();
  return { result, growth: memory(pid).peak - before };
}

function fileOf(path, bytes, fill = 'x') {
  writeFileSync(path, Buffer.alloc(bytes, fill));
  return path;
}

test('PF6 a clock picture above 20 MiB is refused; one of 20 MiB is copied in small pieces; read_file keeps to its cap', async (t) => {
  const home = presenterHome();
  const pictures = mkdtempSync(join(tmpdir(), 'fotos-'));
  t.after(() => rmSync(pictures, { recursive: true, force: true }));
  // Real pictures (one padded to its size): a picture is taken in only once its header is read.
  const small = join(pictures, 'pequena.png');
  writePicture(small);
  const over = fileOf(join(pictures, 'maior.png'), 21 * MIB);
  const exact = join(pictures, 'exata.png');
  writePicture(exact, { size: 20 * MIB, colour: [10, 20, 30] });
  await withApp(t, { home }, async (app) => {
    await waitForLibrary(app);
    // The start's own reading must be over, or its memory counts as the copy's.
    await startSettled(app);
    await bibleRead(app);
    const clock = join(home, '.cantrela', 'clock-bg.png');
    assert.equal(await ok(app, 'save_clock_background', { path: small }), clock);

    const refused = await app.invoke('save_clock_background', { path: over });
    assert.equal(refused.error, 'Imagem muito grande. Máximo 20MB.');
    assert.deepEqual(readFileSync(clock), readFileSync(small), 'the old picture kept');

    const saved = await growthDuring(app.pid, () => ok(app, 'save_clock_background', { path: exact }));
    assert.equal(saved.result, clock);
    assert.equal(statSync(clock).size, 20 * MIB);
    assert.ok(saved.growth < 8 * MIB, `memory grew ${(saved.growth / MIB).toFixed(1)} MiB for a 20 MiB copy`);

    mkdirSync(join(home, '.cantrela', 'images'), { recursive: true });
    const big = fileOf(join(home, '.cantrela', 'images', 'grande.png'), 21 * MIB);
    const read = await growthDuring(app.pid, () => app.invoke('plugin:fs|read_file', { path: big }));
    assert.equal(read.result.error, `Não foi possível ler "${big}": arquivo maior que o limite de 20MB`);
    assert.ok(read.growth < 8 * MIB, `memory grew ${(read.growth / MIB).toFixed(1)} MiB refusing a 21 MiB file`);
  });
});

// ---------------------------------------------------------------- a page that keeps dying

// Lines of the program's log, the pages' console lines included, holding the text (or matching).
const count = (app, text) =>
  `${app.stdout()}\n${app.stderr()}`
    .split('\n')
    .filter((l) => (text instanceof RegExp ? text.test(l) : l.includes(text))).length;

// The projection page has the stanza: sent to it, or fetched as the current slide when it started.
const STANZA_DRAWN =
  /\[projection\] (Evento update_projection recebido|Slide inicial carregado): song title: 123 - Castelo Forte/;

async function waitForMore(app, text, than) {
  await waitFor(() => count(app, text) > than, { message: `another line ${text}` });
}

// WebKit ends the WebDriver session once a page it drives loses its process, so from the first
// kill on the scenario reads the program's log (the pages' console lines included), its
// processes and the display, and presses keys as the operator does.
test('PF5 a projection page killed twice within a minute: the window goes, the presenter ends, F5 projects again', async (t) => {
  await withApp(t, { home: presenterHome() }, async (app) => {
    await presenterReady(app);
    // The window is made on demand, so its page runs in a web process of its own.
    await ok(app, 'reset_projection_window');
    await waitFor(() => projectionWindowId() === null, { message: 'the prepared window gone' });
    const before = webProcesses(app.pid);
    const READY = '[projection] projection-ready recebido';
    const readyBefore = count(app, READY);
    await app.session.pressKeys(Keys.F5);
    await waitForMainText(app, 'AO VIVO');
    await waitShownAt(1280, 0, 1920, 1080);
    await waitForMore(app, READY, readyBefore);
    const newSince = (...known) => webProcesses(app.pid).filter((p) => !known.flat().includes(p));
    const first = newSince(before);
    assert.ok(first.length >= 1, "the projection page's web process");

    for (const pid of first) process.kill(pid, 'SIGKILL');
    await app.waitForOutput(
      '[shell] recarregando a página após o fim do seu processo: app://localhost/index.html#/projection',
    );
    // Killed again once the reloaded page runs (a process killed while it starts is another matter).
    await waitForMore(app, READY, readyBefore + 1);
    const second = newSince(before, first);
    assert.ok(second.length >= 1, "the reloaded page's web process");
    const closedBefore = count(app, '[projection] Evento projection-closed recebido');
    for (const pid of second) process.kill(pid, 'SIGKILL');
    await app.waitForOutput('[shell] fechando a janela de projeção sem página');

    await waitFor(() => projectionWindowId() === null, { message: 'the projection window gone' });
    await app.waitForOutput('[projection] Janela de projeção destruída, emitindo evento projection-closed');
    // The presenter heard it and left the projection (it offers "Projetar (F5)" again).
    await waitForMore(app, '[projection] Evento projection-closed recebido', closedBefore);
    assert.ok(app.running(), 'the program still runs');

    const startsBefore = count(app, '[projection] Iniciando projeção');
    const drawnBefore = count(app, STANZA_DRAWN);
    const builtBefore = count(app, '[projection] Janela criada com sucesso (prewarm=false)');
    activateWindow('Cantrela.app');
    pressKeys('F5');
    await waitForMore(app, '[projection] Iniciando projeção', startsBefore);
    // A fresh window, full screen on DUMMY1, whose page received the stanza.
    await waitForMore(app, '[projection] Janela criada com sucesso (prewarm=false)', builtBefore);
    await waitShownAt(1280, 0, 1920, 1080);
    await waitForMore(app, STANZA_DRAWN, drawnBefore);
    assert.ok(app.running());
  });
});

// ---------------------------------------------------------------- black until painted

// Pictures of DUMMY1 taken one after another by a shell loop, until stop().
function screenshotsOfDummy1() {
  const dir = mkdtempSync(join(tmpdir(), 'dummy1-'));
  const loop = spawn(
    'bash',
    [
      '-c',
      'i=0; while [ ! -e stop ]; do import -window root -crop 1920x1080+1280+0 +repage "$(printf shot-%05d.png $i)"; i=$((i+1)); done',
    ],
    { cwd: dir, stdio: 'ignore' },
  );
  const shots = () =>
    readdirSync(dir)
      .filter((f) => f.startsWith('shot-'))
      .sort();
  return {
    dir,
    shots,
    // Waits for `n` more pictures than there are now (the last one may be half written).
    more: (n) => {
      const from = shots().length;
      return waitFor(() => shots().length > from + n, { message: `${n} more pictures` });
    },
    stop: async () => {
      writeFileSync(join(dir, 'stop'), '');
      await new Promise((resolve) => (loop.exitCode !== null ? resolve() : loop.once('exit', resolve)));
    },
  };
}

// The lightest value of any channel in the picture, 0-255.
function lightest(file) {
  const out = execFileSync(
    'convert',
    [file, '-format', '%[fx:255*maxima.r] %[fx:255*maxima.g] %[fx:255*maxima.b]', 'info:'],
    { encoding: 'utf8', timeout: 60_000 },
  );
  return Math.max(...out.trim().split(/\s+/).map(Number));
}

test('PF7 a projection window made on demand stays off the screen until its page paints', async (t) => {
  // The slide itself is black: no background picture, black title and text.
  const home = presenterHome();
  invokeCommands(home, [
    ['save_setting', { key: 'songBackground', value: '' }],
    ['save_setting', { key: 'songTitleColor', value: '#000000' }],
    ['save_setting', { key: 'songLyricsColor', value: '#000000' }],
  ]);
  await withApp(t, { home }, async (app) => {
    await presenterReady(app);
    await ok(app, 'reset_projection_window');
    await waitFor(() => projectionWindowId() === null, { message: 'the prepared window gone' });
    const before = webProcesses(app.pid);
    const drawnBefore = count(app, STANZA_DRAWN);
    const camera = screenshotsOfDummy1();
    t.after(() => rmSync(camera.dir, { recursive: true, force: true }));
    let stopped = [];
    try {
      await camera.more(1);
      await app.session.pressKeys(Keys.F5);
      // The new page's process is held still as soon as it shows up, so the window stands on the
      // screen as it is before its page paints (a process caught late, or one WebKit had already
      // started, only makes this weaker).
      const windowMapped = () => {
        const id = projectionWindowId();
        return Boolean(id) && windowGeometry(id)?.mapped === true;
      };
      stopped = await waitFor(
        () => {
          const fresh = webProcesses(app.pid).filter((p) => !before.includes(p));
          if (fresh.length) return fresh;
          return windowMapped() ? [] : null;
        },
        { interval: 10, message: "the new page's web process or its window" },
      );
      for (const pid of stopped) process.kill(pid, 'SIGSTOP');
      // Its page cannot paint: the window stays off the screen however long that lasts.
      await camera.more(3);
      if (stopped.length > 0) assert.equal(windowMapped(), false, 'the window mapped before its page painted');
      for (const pid of stopped) process.kill(pid, 'SIGCONT');
      stopped = [];
      await waitForMore(app, STANZA_DRAWN, drawnBefore);
      await waitShownAt(1280, 0, 1920, 1080);
      await camera.more(3);
    } finally {
      for (const pid of stopped) process.kill(pid, 'SIGCONT');
      await camera.stop();
    }
    const shots = camera.shots().slice(0, -1);
    const light = shots.map((f) => [f, lightest(join(camera.dir, f))]).filter(([, v]) => v > 8);
    assert.deepEqual(light, [], `pictures of DUMMY1 lighter than the black slide (of ${shots.length})`);
  });
});

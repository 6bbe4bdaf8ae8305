// A projection stays on the monitor it was started on: whatever projects, however soon after the
// start, it ends when that monitor is unplugged and nothing comes over the operator's screen; a
// stop is final even while the window is still being made; the operator's monitor is chosen
// again when it comes back, and the one standing in for it is never remembered; a change of
// background never shows black.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { captureOnFailure, makeHome, startApp, withApp } from './lib/app.mjs';
import { openGallery } from './lib/gallery.mjs';
import { pngBytes, writePicture } from './lib/images.mjs';
import { invokeCommands } from './lib/invoke.mjs';
import { waitForLibrary } from './lib/library.mjs';
import {
  CASTELO,
  clickText,
  mainText,
  mapped,
  monitorLabel,
  pickMonitor,
  presenterHome,
  projectionText,
  selectSong,
  waitForMainText,
  waitShownAt,
} from './lib/presenter.mjs';
import { startSettled } from './lib/page.mjs';
import { bareWindow, nothingOverTheScreenFor, watchCorner } from './lib/screen.mjs';
import { Keys, waitFor } from './lib/webdriver.mjs';
import { outputOff, outputOn, projectionWindowId } from './lib/x11.mjs';

const byText = (tag, text) => `//${tag}[normalize-space(.)="${text}"]`;
const replugDummy1 = () => outputOn('DUMMY1', '1920x1080', 1280, 0);
const storedMonitor = (app) =>
  app.db("SELECT value FROM settings WHERE key = 'last_projected_monitor'")[0]?.value ?? null;

// A HOME with the song, a picture in the gallery and DUMMY1 as the last projected monitor.
function home() {
  const h = presenterHome();
  mkdirSync(join(h, '.cantrela', 'images'), { recursive: true });
  writePicture(join(h, '.cantrela', 'images', 'culto.png'));
  return h;
}

// Each owner of the screen: how it starts projecting on DUMMY1 (the selection), how it stops,
// and what it offers once it has let go.
const OWNERS = {
  // Right after the start, before the prepared window has settled.
  clock: {
    start: async (app) => {
      await waitForLibrary(app);
      await clickText(app, 'button', 'Relógio');
      await waitForMainText(app, 'DUMMY1 (1920x1080)');
      await clickText(app, 'button', 'Projetar');
    },
    stop: (app) => clickText(app, 'button', 'Parar Projeção'),
    offered: async (app) => {
      const text = await mainText(app);
      return text.includes('Projetar') && !text.includes('Parar Projeção');
    },
  },
  song: {
    start: async (app) => {
      await waitForLibrary(app);
      await selectSong(app, CASTELO.title);
      await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
      await app.session.pressKeys(Keys.F5);
    },
    stop: (app) => app.session.pressKeys(Keys.ESCAPE),
    offered: async (app) => (await mainText(app)).includes('Projetar (F5)'),
  },
  picture: {
    start: async (app) => {
      await openGallery(app);
      await (await app.session.waitForElement('button[aria-label="Selecionar culto.png"]')).click();
      await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
      await clickText(app, 'button', 'Projetar');
    },
    stop: (app) => clickText(app, 'button', 'Parar'),
    offered: async (app) => (await app.session.findAll(byText('button', 'Projetar'))).length === 1,
  },
};

for (const [name, owner] of Object.entries(OWNERS)) {
  test(`SB1 ${name} on DUMMY1 ends when DUMMY1 is unplugged; nothing comes over DUMMY0`, async (t) => {
    t.after(replugDummy1);
    await withApp(t, { home: home() }, async (app) => {
      await owner.start(app);
      await waitShownAt(1280, 0, 1920, 1080);
      outputOff('DUMMY1');
      await waitFor(() => owner.offered(app), { message: `the ${name} offers "Projetar" again` });
      await nothingOverTheScreenFor(app, 10_000);
      assert.equal(projectionWindowId(), null, 'no projection window left');
      assert.equal(storedMonitor(app), 'DUMMY1', 'the projected monitor stays DUMMY1');
    });
  });
}

for (const [name, owner] of Object.entries(OWNERS)) {
  test(`SB2 the first ${name} of a session stopped as soon as it shows: nothing mapped 5 s later`, async (t) => {
    await withApp(t, { home: home() }, async (app) => {
      await owner.start(app);
      // The earliest the operator can: the stop is offered as soon as the projection is asked for.
      await owner.stop(app);
      await waitFor(() => owner.offered(app), { message: `the ${name} offers "Projetar" again` });
      await nothingOverTheScreenFor(app, 5_000);
    });
  });
}

// The back end's own prewarm (the interface never asks for it) while the stored monitor is
// unplugged, then a slide for DUMMY1 once it is back, both through the bridge: the slide stands on
// DUMMY1 or nowhere, never on DUMMY0, whose centre is read throughout.
test('SC4 the back end prewarmed with DUMMY1 unplugged, then a slide for DUMMY1: never on DUMMY0', async (t) => {
  t.after(replugDummy1);
  await withApp(t, { home: home() }, async (app) => {
    const ok = async (cmd, args) => assert.equal((await app.invoke(cmd, args)).error, undefined, cmd);
    await startSettled(app);
    const centre = await watchCorner(640 - 32, 360 - 32, 64, 64, { find: '8e24aa' });
    let result;
    try {
      outputOff('DUMMY1');
      await app.waitForOutput('[projection] Monitor da projeção removido: DUMMY1');
      await ok('prewarm_projection');
      replugDummy1();
      await waitFor(async () => (await app.invoke('get_monitors')).value?.some((m) => m.name === 'DUMMY1'), {
        message: 'DUMMY1 listed again',
      });
      await ok('project_slide', {
        monitor: 'DUMMY1',
        title: '',
        content: '',
        itemType: 'clock',
        clockBgColor: '#8e24aa',
      });
      // Either the slide comes up on DUMMY1, or the back end waits for a window nobody makes.
      const onDummy1 = await waitFor(
        async () => {
          if (mapped(projectionWindowId())) return 'shown';
          return app.stdout().includes('[projection] Payload salvo, aguardando frontend criar janela de projeção')
            ? 'waiting'
            : null;
        },
        { message: 'the slide shown or parked' },
      );
      if (onDummy1 === 'shown') await waitShownAt(1280, 0, 1920, 1080);
      else await nothingOverTheScreenFor(app, 3_000);
    } finally {
      result = await centre.stop();
    }
    assert.deepEqual(result.found, [], "the slide on DUMMY0's centre (ms since the watch began)");
  });
});

// The stored monitor is read throughout: it must never become the one standing in.
function watchStoredMonitor(app) {
  const seen = new Set();
  const timer = setInterval(() => seen.add(storedMonitor(app)), 100);
  return () => {
    clearInterval(timer);
    seen.add(storedMonitor(app));
    return [...seen];
  };
}

test('SB3 DUMMY1 unplugged and plugged back: chosen again, and never stored as DUMMY0', async (t) => {
  t.after(replugDummy1);
  // The operator chose DUMMY1 in this session (no monitor was remembered) and projected there.
  const h = makeHome();
  invokeCommands(h, [['add_song', CASTELO]]);
  await withApp(t, { home: h }, async (app) => {
    await waitForLibrary(app);
    await selectSong(app, CASTELO.title);
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY0 (1280x720)', {
      message: 'the first monitor selected',
    });
    await pickMonitor(app, 'DUMMY1 (1920x1080)');
    await app.session.pressKeys(Keys.F5);
    await waitShownAt(1280, 0, 1920, 1080);
    await waitFor(async () => (await projectionText(app))?.includes('CASTELO FORTE É NOSSO DEUS'), {
      message: 'the song projected',
    });
    await app.session.pressKeys(Keys.ESCAPE);
    await waitForMainText(app, 'Projetar (F5)');
    await waitFor(() => storedMonitor(app) === 'DUMMY1', { message: 'DUMMY1 stored' });

    const stored = watchStoredMonitor(app);
    outputOff('DUMMY1');
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY0 (1280x720)', { message: 'DUMMY0 standing in' });
    replugDummy1();
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 chosen again' });
    assert.deepEqual(stored(), ['DUMMY1']);
  });
});

// A background that changes paints the new picture over the old one, never black between.
test('SB4 six background changes on DUMMY1, built-in and chosen pictures: the corner is never black', async (t) => {
  const h = presenterHome([
    {
      title: 'Quatro Estrofes',
      number: 4,
      collectionName: 'Avulsos',
      content: ['Primeira estrofe', 'Segunda estrofe', 'Terceira estrofe', 'Quarta estrofe'].join('\n\n'),
    },
  ]);
  const backgrounds = join(h, '.cantrela', 'backgrounds');
  mkdirSync(backgrounds, { recursive: true });
  const chosen = join(backgrounds, 'azul.png');
  writeFileSync(chosen, pngBytes(1536, 1024, [40, 80, 200]));
  // The first slide on a built-in picture, the others on the chosen one.
  invokeCommands(h, [
    ['save_setting', { key: 'songBackground', value: '/backgrounds/bg-song.png' }],
    ['save_setting', { key: 'songBodyBackground', value: chosen }],
  ]);
  await withApp(t, { home: h }, async (app) => {
    await waitForLibrary(app);
    await selectSong(app, 'Quatro Estrofes');
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
    await app.session.pressKeys(Keys.F5);
    await waitShownAt(1280, 0, 1920, 1080);
    await waitFor(async () => (await projectionText(app))?.includes('PRIMEIRA ESTROFE'), {
      message: 'the first slide',
    });

    // The bottom right corner of DUMMY1, clear of the text.
    const corner = await watchCorner(1280 + 1920 - 96, 1080 - 96, 64, 64);
    let result;
    try {
      await corner.lit();
      for (const [key, text] of [
        [Keys.RIGHT, 'SEGUNDA ESTROFE'],
        [Keys.LEFT, 'PRIMEIRA ESTROFE'],
        [Keys.RIGHT, 'SEGUNDA ESTROFE'],
        [Keys.LEFT, 'PRIMEIRA ESTROFE'],
        [Keys.RIGHT, 'SEGUNDA ESTROFE'],
        [Keys.LEFT, 'PRIMEIRA ESTROFE'],
      ]) {
        await app.session.pressKeys(key);
        await waitFor(async () => (await projectionText(app))?.includes(text), { message: `"${text}" projected` });
        // The operator's pace: a moment on each slide.
        await sleep(300);
      }
    } finally {
      result = await corner.stop();
    }
    assert.ok(result.samples > 100, `the corner read ${result.samples} times`);
    assert.deepEqual(result.dark, [], 'black stretches on the corner (ms since the watch began)');
  });
});

// ---------------------------------------------------------------- the operator's screen at an unplug

// The projector unplugged, the screen shrinking with it or (as some drivers do) keeping its size.
const unplugDummy1 = (keepSize) =>
  execFileSync('xrandr', ['--output', 'DUMMY1', '--off', ...(keepSize ? ['--fb', '3200x1080'] : [])]);
const UNPLUGS = 5;

// A 64-pixel square of DUMMY0 where the tab shown draws nothing that changes by itself: its
// centre, or on the clock tab, whose digits tick there, the empty panel beside them.
const CENTRE = [640 - 32, 360 - 32, 64, 64];
const BESIDE_THE_CLOCK = [240 - 32, 360 - 32, 64, 64];

// How many times the page prepared the window on DUMMY1: at the start, and at each replug.
const prepared = (app) => app.stderr().split('[projection] prewarm: concluído no monitor: DUMMY1').length - 1;

// Reads DUMMY0's square from before the unplug until the projection and its window have gone and
// a moment more: it must not change at all.
async function unplugWatched(app, square, keepSize, ended) {
  const watch = await watchCorner(...square);
  let result;
  try {
    await sleep(300);
    unplugDummy1(keepSize);
    await ended();
    await waitFor(() => projectionWindowId() === null, { message: 'the projection window gone' });
    await sleep(1000);
  } finally {
    result = await watch.stop();
  }
  assert.ok(result.samples > 50, `the square read ${result.samples} times`);
  return result.changed;
}

// What stands on DUMMY1 at each unplug, and how the operator puts it there again.
const ON_DUMMY1 = {
  clock: {
    square: BESIDE_THE_CLOCK,
    setUp: async (app) => {
      await waitForLibrary(app);
      await clickText(app, 'button', 'Relógio');
    },
    project: async (app) => {
      await waitForMainText(app, 'DUMMY1 (1920x1080)');
      await clickText(app, 'button', 'Projetar');
      await waitForMainText(app, 'Parar Projeção');
      await waitShownAt(1280, 0, 1920, 1080);
    },
    ended: (app) => OWNERS.clock.offered(app),
  },
  song: {
    square: CENTRE,
    setUp: async (app) => {
      await waitForLibrary(app);
      await selectSong(app, CASTELO.title);
    },
    project: async (app) => {
      await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
      await app.session.pressKeys(Keys.F5);
      await waitShownAt(1280, 0, 1920, 1080);
    },
    ended: (app) => OWNERS.song.offered(app),
  },
  // Nothing projected: only the window prepared at the start, and again at each replug.
  nothing: {
    square: CENTRE,
    setUp: (app) => waitForLibrary(app),
    project: async (app, round) => {
      await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
      await waitFor(() => prepared(app) > round && projectionWindowId() !== null, {
        message: `the window prepared on DUMMY1 (${round + 1})`,
      });
    },
    ended: (app) =>
      waitFor(async () => (await monitorLabel(app)) === 'DUMMY0 (1280x720)', { message: 'DUMMY0 standing in' }),
  },
};

for (const [name, what] of Object.entries(ON_DUMMY1)) {
  test(`SC3 ${name === 'nothing' ? 'nothing projected' : `the ${name} on DUMMY1`}, DUMMY1 unplugged ${UNPLUGS} times: DUMMY0 never changes`, async (t) => {
    t.after(replugDummy1);
    await withApp(t, { home: home() }, async (app) => {
      await what.setUp(app);
      const changes = [];
      for (let i = 0; i < UNPLUGS; i++) {
        await what.project(app, i);
        const keepSize = i % 2 === 1;
        const changed = await unplugWatched(app, what.square, keepSize, () => what.ended(app));
        if (changed.length > 0) changes.push({ unplug: i + 1, keepSize, changed });
        replugDummy1();
      }
      assert.deepEqual(changes, [], 'DUMMY0 changed (ms since its watch began)');
    });
  });
}

// The same display without the program: a window of one colour over DUMMY1 that no window
// manager manages leaves DUMMY0 as it was, whether the screen shrinks or keeps its size.
test('SC3 anchor: an unmanaged window of one colour over DUMMY1, unplugged: DUMMY0 never changes', async (t) => {
  t.after(replugDummy1);
  const changes = [];
  for (let i = 0; i < UNPLUGS; i++) {
    const window = await bareWindow(1280, 0, 1920, 1080, '8e24aa', 'unmanaged');
    const keepSize = i % 2 === 1;
    const watch = await watchCorner(...CENTRE);
    let result;
    try {
      await sleep(300);
      unplugDummy1(keepSize);
      await sleep(1500);
    } finally {
      result = await watch.stop();
      await window.close();
      replugDummy1();
    }
    if (result.changed.length > 0) changes.push({ unplug: i + 1, keepSize, changed: result.changed });
  }
  assert.deepEqual(changes, [], 'DUMMY0 changed (ms since its watch began)');
});

// A projection made on the monitor standing in while the operator's is away: the stand-in is not
// remembered, so the next start chooses the operator's monitor, not the one left over.
test('SB3 F5 while DUMMY1 is unplugged, plugged back, a restart: "Exibir em" reads DUMMY1', async (t) => {
  t.after(replugDummy1);
  const h = presenterHome();
  const first = await startApp({ home: h });
  t.after(() => first.stop());
  await captureOnFailure(t.name, first, async () => {
    await waitForLibrary(first);
    await startSettled(first);
    await selectSong(first, CASTELO.title);
    await waitFor(async () => (await monitorLabel(first)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 selected' });
    outputOff('DUMMY1');
    await waitFor(async () => (await monitorLabel(first)) === 'DUMMY0 (1280x720)', { message: 'DUMMY0 standing in' });
    await first.session.pressKeys(Keys.F5);
    await waitShownAt(0, 0, 1280, 720);
    await first.session.pressKeys(Keys.ESCAPE);
    await waitForMainText(first, 'Projetar (F5)');
    replugDummy1();
    await waitFor(async () => (await monitorLabel(first)) === 'DUMMY1 (1920x1080)', { message: 'DUMMY1 chosen again' });
    assert.equal(storedMonitor(first), 'DUMMY1', 'the stand-in never stored');
  });
  await first.stop();
  await withApp(t, { home: h }, async (second) => {
    await waitForLibrary(second);
    await waitFor(async () => (await monitorLabel(second)) === 'DUMMY1 (1920x1080)', {
      message: 'DUMMY1 chosen at the start',
    });
  });
});

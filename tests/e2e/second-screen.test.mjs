// The second screen shows only what the operator asked for: the clock ends when its window or its
// monitor goes, a long stanza still paints, markup in a slide is drawn as text and never moves the
// page, a page whose process keeps dying is given up cleanly, a large clock picture is refused,
// and a window made on demand is black until its page paints.
import test from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { listWindows, withApp } from './lib/app.mjs';
import { waitForLibrary } from './lib/library.mjs';
import { clickText, mainText, waitForMainText, waitShownAt, presenterHome } from './lib/presenter.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { closeWindowById, outputOff, outputOn, projectionWindowId } from './lib/x11.mjs';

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
    await minutes.clear();
    await minutes.sendKeys('5');
  }
  await clickText(app, 'button', 'Projetar');
  await waitForMainText(app, mode === 'timer' ? 'Pausar' : 'Parar Projeção');
  return waitShownAt(1280, 0, 1920, 1080);
}

// A window of the program full screen or above the others, mapped on the screen.
const overTheScreen = (app) => listWindows({ pid: app.pid })
  .filter((w) => w.mapped && (w.state.includes('FULLSCREEN') || w.state.includes('ABOVE')));

const slidesSent = (app) => app.stdout().split('\n').filter((l) => l.includes('[projection] project_slide chamado')).length;

// The clock let go: "Projetar" offered again, and for 10 s no window of the program comes over
// the screen and no clock slide is sent, after which no projection window exists at all.
async function clockEnded(app) {
  await waitFor(async () => {
    const text = await mainText(app);
    return text.includes('Projetar') && !text.includes('Parar Projeção') && !text.includes('Pausar');
  }, { timeout: 15_000, message: 'the clock tab offers "Projetar" again' });
  await waitFor(() => overTheScreen(app).length === 0, { timeout: 15_000, message: 'no window of the program over the screen' });
  const sent = slidesSent(app);
  for (let i = 0; i < 40; i++) {
    assert.deepEqual(overTheScreen(app).map((w) => `${w.title} ${w.state}`), [], 'nothing comes back over the screen');
    await sleep(250);
  }
  assert.equal(projectionWindowId(), null, 'no projection window 10 s later');
  assert.equal(slidesSent(app), sent, 'no clock slide sent after the end');
  assert.ok(app.running());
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

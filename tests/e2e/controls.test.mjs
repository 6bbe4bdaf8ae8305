// The controls an operator meets on the 1280 × 720 main screen: an area that stays on the
// projection screen however it is typed or was stored, select lists that fit inside the window,
// and the keyboard focus ring on the select triggers.
import test from 'node:test';
import assert from 'node:assert/strict';
import { withApp } from './lib/app.mjs';
import { homeWithSettings } from './lib/invoke.mjs';
import { waitForLibrary } from './lib/library.mjs';
import {
  clickText,
  monitorLabel,
  presenterHome,
  selectSong,
  waitForMainText,
  waitShownAt,
  waitUnmapped,
} from './lib/presenter.mjs';
import { toProjectionPage } from './lib/projection-page.mjs';
import { areaValues, openSettings } from './lib/settings.mjs';
import { Keys, waitFor } from './lib/webdriver.mjs';

const FOUR_LINES = {
  title: 'Quatro Linhas',
  number: 7,
  collectionName: 'Avulsos',
  content:
    'Primeira estrofe\nSegunda linha\nTerceira linha\nQuarta linha\n\n' +
    'Grande é o Senhor\nE mui digno de louvor\nNa cidade do nosso Deus\nSeu santo monte',
};
const LAST_LINE = 'SEU SANTO MONTE';

// The second stanza projected on DUMMY1 from the song tab.
async function projectSecondStanza(app) {
  const s = app.session;
  await (await s.waitForElement('//*[@data-testid="slide-card"][contains(., "Estrofe 2")]')).click();
  await waitForMainText(app, 'Estrofe 2 de 2');
  await s.pressKeys(Keys.F5);
  await waitForMainText(app, 'AO VIVO');
  await waitShownAt(1280, 0, 1920, 1080);
}

// The projection page's text box and the bottom of its last line, as the page lays them out.
async function projectedLayout(app) {
  const s = app.session;
  const main = await s.command('GET', '/window');
  try {
    await toProjectionPage(s);
    return await s.execute(
      `const box = document.querySelector('[data-testid="projection-content"]');
      if (!box || !box.textContent.toUpperCase().includes(arguments[0])) return null;
      const range = document.createRange();
      range.selectNodeContents(box.firstElementChild);
      const lines = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
      const b = box.getBoundingClientRect();
      return { rows: innerHeight, top: b.top, bottom: b.bottom,
        lines: new Set(lines.map((r) => Math.round(r.top))).size,
        lastLine: Math.max(...lines.map((r) => r.bottom)) };`,
      LAST_LINE,
    );
  } finally {
    await s.switchToWindow(main);
  }
}

// Waits until the stanza is laid out inside DUMMY1's rows, its box starting at `topRow`.
async function waitInsideScreen(app, topRow) {
  const layout = await waitFor(
    async () => {
      const l = await projectedLayout(app);
      return l && Math.abs(l.top - topRow) <= 1 && l.lastLine <= l.rows ? l : null;
    },
    { timeout: 15_000, message: `the stanza inside the screen from row ${topRow}` },
  );
  assert.equal(layout.rows, 1080);
  assert.ok(layout.bottom <= 1080.5, `box bottom ${layout.bottom}`);
  assert.ok(layout.lines >= 4, `${layout.lines} lines`);
  return layout;
}

async function selectValues(app, field, text) {
  const s = app.session;
  const input = await s.find(`#area-${field}`);
  await s.execute('arguments[0].select();', input);
  await input.sendKeys(text);
}

test('OF1 an area stays on the screen: stored past the edge, and typed as Topo 55 over Altura 100', async (t) => {
  const home = presenterHome(
    [FOUR_LINES],
    homeWithSettings({
      lyricsAreaTop: 60,
      lyricsAreaLeft: 0,
      lyricsAreaWidth: 100,
      lyricsAreaHeight: 100,
    }),
  );
  await withApp(t, { home }, async (app) => {
    const s = app.session;
    await waitForLibrary(app);
    await selectSong(app, FOUR_LINES.title);
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', {
      timeout: 10_000,
      message: 'DUMMY1',
    });

    // Stored as top 60 / height 100: drawn from row 648 down to the screen's last row.
    await projectSecondStanza(app);
    await waitInsideScreen(app, 648);
    await clickText(app, 'button', 'Parar (Esc)');
    await waitUnmapped();

    await openSettings(app);
    await clickText(app, 'button', 'LOUVOR');
    await clickText(app, 'button', 'Selecionar área das letras');
    await s.waitForElement('[role="dialog"][aria-label="Seletor de área de projeção"]');
    assert.deepEqual(await areaValues(app), [60, 0, 100, 40]);
    await selectValues(app, 'height', '100');
    await waitFor(async () => JSON.stringify(await areaValues(app)) === '[0,0,100,100]', {
      message: 'Altura 100 moves the top',
    });
    await selectValues(app, 'top', '55');
    await waitFor(async () => JSON.stringify(await areaValues(app)) === '[55,0,100,45]', {
      message: 'Topo 55 leaves Altura 45',
    });
    await clickText(app, 'button', 'Confirmar');
    await waitFor(async () => (await s.findAll('[aria-label="Seletor de área de projeção"]')).length === 0, {
      message: 'the editor closed',
    });
    await waitFor(
      () =>
        ['Top', 'Left', 'Width', 'Height']
          .map((k) => app.db(`SELECT value FROM settings WHERE key = 'lyricsArea${k}'`)[0]?.value)
          .join() === '55,0,100,45',
      { message: 'the area stored as 55, 0, 100, 45' },
    );
    await clickText(app, 'button', 'Selecionar área das letras');
    await s.waitForElement('[role="dialog"][aria-label="Seletor de área de projeção"]');
    assert.deepEqual(await areaValues(app), [55, 0, 100, 45]);
    await s.pressKeys(Keys.ESCAPE);

    await clickText(app, 'button', 'Louvor');
    await projectSecondStanza(app);
    await waitInsideScreen(app, 594);
  });
});

// Every option of the open list brought into view inside the list, and the list inside the window.
const reachable = (s) =>
  s.execute(`const list = document.querySelector('[role="listbox"]');
  if (!list) return null;
  const options = [...list.querySelectorAll('[role="option"]')];
  const seen = options.map((o) => {
    list.scrollTop += o.getBoundingClientRect().top - list.getBoundingClientRect().top
      - (list.clientHeight - o.offsetHeight) / 2;
    const r = o.getBoundingClientRect();
    const l = list.getBoundingClientRect();
    return r.width > 40 && r.top >= Math.max(0, l.top) - 0.5 && r.bottom <= Math.min(innerHeight, l.bottom) + 0.5
      && r.left >= 0 && r.right <= innerWidth;
  });
  return { options: options.length, all: seen.every(Boolean), pageScrolled: document.scrollingElement.scrollTop };`);

test('OF3 the lists of the lowest font and weight fields can be scrolled through inside the window', async (t) => {
  await withApp(t, {}, async (app) => {
    const s = app.session;
    await openSettings(app);
    await clickText(app, 'button', 'BÍBLIA');
    for (const [trigger, count] of [
      ['#bible-lyrics-font', 8],
      ['button[aria-label="Peso da fonte do versículo"]', 5],
    ]) {
      const button = await s.waitForElement(trigger);
      // As low in the window as the controls column lets it go.
      const room = await s.execute(
        `arguments[0].scrollIntoView({ block: 'end' });
        return innerHeight - arguments[0].getBoundingClientRect().bottom;`,
        button,
      );
      assert.ok(room < 200, `${trigger}: ${room} px below it, too much to need the list moved`);
      await button.click();
      const state = await waitFor(
        async () => {
          const r = await reachable(s);
          return r && r.options === count && r.all ? r : null;
        },
        { message: `every option of ${trigger} inside the window` },
      );
      assert.equal(state.pageScrolled, 0);
      await s.pressKeys(Keys.ESCAPE);
      await waitFor(async () => (await s.findAll('[role="listbox"]')).length === 0, { message: 'the list closed' });
    }
  });
});

// Tab from the focusable element before `selector`; the trigger's focus and outline.
async function tabOnto(s, selector) {
  await s.execute(
    `const target = document.querySelector(arguments[0]);
    target.scrollIntoView({ block: 'center' });
    const all = [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')]
      .filter((e) => e.tabIndex >= 0 && !e.disabled);
    all[all.indexOf(target) - 1].focus();`,
    selector,
  );
  await s.pressKeys(Keys.TAB);
  return s.execute(
    `const target = document.querySelector(arguments[0]);
    const c = getComputedStyle(target);
    return { focused: document.activeElement === target, style: c.outlineStyle, width: c.outlineWidth,
      visible: c.outlineColor !== 'rgba(0, 0, 0, 0)' && c.outlineColor !== 'transparent' };`,
    selector,
  );
}

test('OF5 Tab onto a select trigger and a font trigger shows the 2 px focus outline', async (t) => {
  await withApp(t, {}, async (app) => {
    const s = app.session;
    await openSettings(app);
    await s.waitForElement('#song-title-font');
    for (const selector of ['button[aria-label="Peso da fonte do título"]', '#song-title-font']) {
      assert.deepEqual(
        await tabOnto(s, selector),
        { focused: true, style: 'solid', width: '2px', visible: true },
        selector,
      );
    }
  });
});

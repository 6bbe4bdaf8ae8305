// What the presenter and clock scenarios share: a HOME with the projected monitor and a song put
// in, the main page's text, the projection window as X and as its page show it.
import { makeHome, windowGeometry } from './app.mjs';
import { invokeCommands } from './invoke.mjs';
import { waitFor } from './webdriver.mjs';
import { focusedWindow, projectionWindowId, stackedAbove, windowIdsByName, xdotoolGeometry } from './x11.mjs';

export const PROJECTION_TITLE = 'Cantrela.app — Projeção';
export const F10 = '\uE03A';

export const CASTELO = {
  title: 'Castelo Forte',
  number: 123,
  collectionName: 'Avulsos',
  content: 'Castelo forte é nosso Deus\nEspada e bom escudo\n\nCom seu poder defende os seus\nEm todo transe agudo',
};

// A HOME whose last projected monitor is DUMMY1, with the given songs (add_song arguments).
export function presenterHome(songs = [CASTELO], home = makeHome()) {
  invokeCommands(home, [
    ['save_setting', { key: 'last_projected_monitor', value: 'DUMMY1' }],
    ...songs.map((s) => ['add_song', s]),
  ]);
  return home;
}

// The main page's visible text.
export const mainText = (app) => app.session.execute('return document.body.innerText;');

export async function waitForMainText(app, text, { timeout, absent = false } = {}) {
  await waitFor(async () => (await mainText(app)).includes(text) !== absent, {
    timeout,
    message: `${absent ? 'no' : 'the'} text "${text}" in the main window`,
  });
}

const byText = (tag, text) => `//${tag}[normalize-space(.)="${text}"]`;

export async function clickText(app, tag, text) {
  await (await app.session.waitForElement(byText(tag, text))).click();
}

// The "Exibir em" selector's shown label.
export const monitorLabel = (app) =>
  app.session.execute('return document.querySelector(\'button[aria-label="Exibir em"]\')?.textContent ?? null;');

// Picks a monitor in the selector of the tab shown ("Exibir em" or the clock's "Monitor").
export async function pickMonitor(app, label, selectName = 'Exibir em') {
  await (await app.session.waitForElement(`button[aria-label="${selectName}"]`)).click();
  // The list is placed next to its button a moment after it appears.
  await waitFor(
    async () => {
      await (await app.session.findXPath(`//*[@role="option"][normalize-space(.)="${label}"]`)).click();
      return true;
    },
    { message: `the option "${label}"` },
  );
}

// Selects a song of the library list by its title.
export async function selectSong(app, title) {
  const row = await app.session.waitForElement(
    `//div[contains(@class,"song-row")][.//span[contains(@class,"song-label")][contains(normalize-space(.),"${title}")]]`,
  );
  await row.click();
  await waitForMainText(app, 'Estrofe 1');
}

// The projection window's text as its page holds it (upper-cased, as drawn), then back to main.
export async function projectionText(app) {
  const s = app.session;
  const main = await s.command('GET', '/window');
  try {
    for (const handle of await s.windowHandles()) {
      await s.switchToWindow(handle);
      const label = await s.execute('return window.__CANTRELA__ ? window.__CANTRELA__.label : null;');
      if (label === 'projection') return (await s.execute('return document.body.textContent;')).toUpperCase();
    }
    return null;
  } finally {
    await s.switchToWindow(main);
  }
}

export const mapped = (id) => id !== null && windowGeometry(id)?.mapped === true;

// The main window's id (the one titled "Cantrela.app"), or null.
export const mainWindowId = () => windowIdsByName('^Cantrela\\.app$').at(-1) ?? null;

// What the operator sees of a full-screen projection: exactly over the monitor at x,y sized w×h,
// above the main window. (No window manager manages it, so none reports it full screen or above.)
export function shownAt(id, x, y, width, height) {
  if (!mapped(id)) return false;
  const g = xdotoolGeometry(id);
  const main = mainWindowId();
  return Boolean(
    g &&
    g.x === x &&
    g.y === y &&
    g.width === width &&
    g.height === height &&
    (main === null || stackedAbove(id, main)),
  );
}

// Waits for the projection shown over the monitor at x,y sized w×h; returns the window's id.
export async function waitShownAt(x, y, width, height, { timeout } = {}) {
  return waitFor(
    () => {
      const id = projectionWindowId();
      return shownAt(id, x, y, width, height) ? id : null;
    },
    { timeout, message: `the projection over the monitor at ${x},${y} ${width}x${height}, above the main window` },
  );
}

// Waits for the projection window to hold the keyboard focus.
export async function waitProjectionFocused() {
  await waitFor(() => focusedWindow()?.title === PROJECTION_TITLE, { message: 'the projection window focused' });
}

export async function waitUnmapped({ timeout } = {}) {
  await waitFor(() => !mapped(projectionWindowId()), { timeout, message: 'no projection window mapped' });
}

// What the library scenarios share: catalogue records, the song list as the operator sees it,
// pointer gestures, and the usage events stored by the page.
import { waitFor } from './webdriver.mjs';

// A catalogue record as /public/chorels answers it.
export function catalogueRecord(
  id,
  title,
  {
    number = null,
    lyrics = `${title}\n\nSegunda estrofe`,
    collection = 'CIA',
    theme = '-',
    audio = null,
    subtitle = null,
  } = {},
) {
  return { id, number, title, lyrics, collection_name: collection, theme_name: theme, audio_url: audio, subtitle };
}

// The frame is drawn once the stores are loaded and the first search has answered.
export async function waitForLibrary(app) {
  await app.session.waitForElement('//nav//button[normalize-space(.)="Louvor"]');
  await app.session.waitForElement('.song-count');
}

export const countLine = (app) =>
  app.session.execute("return document.querySelector('.song-count')?.textContent ?? null;");

export async function waitForCount(app, text, timeout) {
  await waitFor(async () => (await countLine(app)) === text, {
    timeout,
    message: `count line "${text}" (is "${await countLine(app)}")`,
  });
}

// Rows of the library list in the DOM: label text, position text, current mark, "Novo" bar.
export function songRows(app) {
  return app.session.execute(`return [...document.querySelectorAll('.song-list .song-row')].map((r) => ({
    label: r.querySelector('.song-label').textContent,
    html: r.querySelector('.song-label').innerHTML,
    position: r.querySelector('.song-position').textContent,
    isNew: r.querySelector('.new-bar') !== null,
    current: r.getAttribute('aria-current'),
    id: Number(r.dataset.songId),
  }));`);
}

// The list's state at a glance: rows in the DOM, the loader, the "Novo" badge, the empty text.
export function listState(app) {
  return app.session.execute(`const list = document.querySelector('.song-list');
    return {
      rows: list.querySelectorAll('.song-row').length,
      loader: [...list.querySelectorAll('p')].some((p) => p.textContent === 'Carregando…'),
      badge: list.querySelector('.song-group-badge')?.textContent ?? null,
      empty: list.textContent.includes('Nenhum louvor encontrado.'),
    };`);
}

// Scrolls the library list to its end once.
export const scrollListToEnd = (app) =>
  app.session.execute("const l = document.querySelector('.song-list'); l.scrollTop = l.scrollHeight;");

// Watches the list for the loader drawn as its last item (it shows only near the end).
const watchLoader = (app) =>
  app.session.execute(`
  const list = document.querySelector('.song-list');
  window.__loaderSeenLast = false;
  window.__loaderWatch?.disconnect();
  const check = () => {
    const items = [...list.querySelectorAll('[data-index]')];
    const last = items.sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index)).at(-1);
    if (last && last.textContent === 'Carregando…') window.__loaderSeenLast = true;
  };
  window.__loaderWatch = new MutationObserver(check);
  window.__loaderWatch.observe(list, { childList: true, subtree: true, characterData: true });
  check();`);

// Scrolls to the end until the count line reads `text`, checking the rows in the DOM each time.
// Answers the most rows seen and whether the loader was drawn as the last item on the way.
export async function scrollUntilCount(app, text, { maxRows = 40 } = {}) {
  let most = 0;
  await watchLoader(app);
  // One page per scroll: the list is scrolled to its end again only while the count has not
  // moved. The count is read and the list scrolled in one script of the page, so a page that
  // arrives between the two cannot be scrolled past and the next one loaded too.
  const before = await countLine(app);
  await waitFor(
    async () => {
      const now = await app.session.execute(
        `const count = document.querySelector('.song-count')?.textContent ?? null;
      if (count === arguments[0]) { const l = document.querySelector('.song-list'); l.scrollTop = l.scrollHeight; }
      return count;`,
        before,
      );
      const { rows } = await listState(app);
      most = Math.max(most, rows);
      return now === text;
    },
    { interval: 150, message: `count line "${text}"` },
  );
  if (most > maxRows) throw new Error(`${most} rows in the DOM (at most ${maxRows})`);
  const loaderSeenLast = await app.session.execute(
    'window.__loaderWatch.disconnect(); return window.__loaderSeenLast;',
  );
  return { most, loaderSeenLast };
}

export const scrollListToTop = (app) => app.session.execute("document.querySelector('.song-list').scrollTop = 0;");

export async function rowByLabel(app, label) {
  return app.session.findXPath(
    `//div[contains(@class,"song-list")]//div[contains(@class,"song-row")][.//span[contains(@class,"song-label")][normalize-space(.)="${label}"]]`,
  );
}

export { doubleClick } from './pointer.mjs';

// Moves the pointer over an element (shows buttons that appear on hover).
export async function hover(session, element) {
  await session.command('POST', '/actions', {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', origin: element.toJSON(), x: 0, y: 0 }],
      },
    ],
  });
}

// Usage events of a type as stored, payloads parsed: [{...}, ...].
export function storedEvents(app, type) {
  return app
    .db(`SELECT payload FROM telemetry_events WHERE event_type = '${type}' ORDER BY id`)
    .map((r) => (r.payload == null ? null : JSON.parse(r.payload)));
}

// Rows of the song service list: label, position and current mark.
export function serviceRows(app) {
  return app.session.execute(`return [...document.querySelectorAll('.service-list .service-row')].map((r) => ({
    label: r.querySelector('.service-label').textContent,
    position: r.querySelector('.service-position').textContent,
    current: r.getAttribute('aria-current'),
  }));`);
}

// Puts the whole text in a field at once, as a paste does: the field takes the focus and the
// browser's own editing inserts the text in one step (one input event), so a busy machine that
// takes each typed key late cannot let the search run on a part of it. Once only: a page that
// drops the operator's paste fails here.
export async function pasteInto(app, selector, text) {
  const field = await app.session.find(selector);
  const inserted = await app.session.execute(
    `const el = arguments[0];
    el.focus();
    el.select();
    return document.activeElement === el && document.execCommand('insertText', false, arguments[1]);`,
    field,
    text,
  );
  if (!inserted) throw new Error(`${selector} did not take the focus and the text "${text}"`);
  let holds;
  try {
    await waitFor(async () => (holds = await field.property('value')) === text, {
      message: `${selector} holding "${text}"`,
    });
  } catch (e) {
    throw new Error(
      `field ${selector} does not hold the pasted "${text}" (holds ${JSON.stringify(holds)}): ${e.message}`,
      { cause: e },
    );
  }
}

// Replaces the text of a field as a user does, and waits until the field holds it.
export async function typeInto(element, text) {
  await element.retype(text);
  await waitFor(async () => (await element.property('value')) === text, { message: `field value "${text}"` });
}

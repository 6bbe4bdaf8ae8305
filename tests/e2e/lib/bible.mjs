// The Bible tab as the operator meets it: open it, read the book list and the grids, walk to a
// chapter, choose a translation. Used by the Bible scenarios and the Bible benchmark.
import { waitFor } from './webdriver.mjs';
import { clickWhenStill } from './pointer.mjs';

export const byText = (tag, text) => `//${tag}[normalize-space(.)="${text}"]`;
export const BOOK_ROWS = 'ul[aria-label="Livros"] button';

// Opens the tab once the frame is drawn and waits for the book list.
export async function openBible(app) {
  const s = app.session;
  const tab = await s.waitForElement(byText('button', 'Bíblia'));
  // The boot splash lies over the frame for a moment: click once it has gone.
  await waitFor(async () => (await tab.click(), true), { message: 'the tab "Bíblia" to take a click' });
  await s.waitForElement(BOOK_ROWS);
}

// [name, "N cap."] of every book row shown.
export function bookRows(app) {
  return app.session.execute(`return [...document.querySelectorAll(${JSON.stringify(BOOK_ROWS)})]
    .map((b) => [...b.children].map((c) => c.textContent.trim()));`);
}

export function browserTitle(app) {
  return app.session.execute("const h = document.querySelector('aside section header h3'); return h && h.textContent;");
}

export function sideHeader(app) {
  return app.session.execute(`const h = document.querySelector('aside > header');
    return h && [h.querySelector('h2').textContent, h.querySelector('p').textContent];`);
}

// The numbers of the chapter grid, or the labels of the verse grid (with their pressed state).
export function chapterNumbers(app) {
  return app.session.execute(`const g = document.querySelector('[role="group"][aria-label="Capítulos"]');
    return g ? [...g.querySelectorAll('button')].map((b) => Number(b.textContent)) : [];`);
}
export function verseButtons(app) {
  return app.session.execute(`const g = document.querySelector('[role="group"][aria-label="Versículos"]');
    return g ? [...g.querySelectorAll('button')].map((b) => ({
      label: b.getAttribute('aria-label'), pressed: b.getAttribute('aria-pressed') === 'true' })) : [];`);
}
export async function pressedVerses(app) {
  return (await verseButtons(app)).filter((v) => v.pressed).map((v) => v.label);
}

export function versionPressed(app) {
  return app.session.execute(`const g = document.querySelector('[role="group"][aria-label="Versão da Bíblia"]');
    return Object.fromEntries([...g.querySelectorAll('button')].map((b) => [b.textContent, b.getAttribute('aria-pressed')]));`);
}

// Presses a translation's button and waits until its books are shown again (the list or the grid).
export async function chooseVersion(app, label, { timeout } = {}) {
  const s = app.session;
  await (await s.findXPath(`//div[@aria-label="Versão da Bíblia"]/button[normalize-space(.)="${label}"]`)).click();
  await waitFor(
    async () => {
      const state = await s.execute(`return {
      busy: Boolean(document.querySelector('aside [role="status"][aria-busy="true"]')),
      pressed: document.querySelector('[aria-label="Versão da Bíblia"] [aria-pressed="true"]')?.textContent };`);
      return !state.busy && state.pressed === label;
    },
    { timeout, interval: 20, message: `the translation ${label} shown` },
  );
}

// The list scrolls the book last chosen smoothly into view when it comes back: clicked once it stands.
export async function chooseBook(app, name) {
  await clickWhenStill(
    await app.session.waitForElement(`//ul[@aria-label="Livros"]//button[span[1][normalize-space(.)="${name}"]]`),
  );
  await app.session.waitForElement('[role="group"][aria-label="Capítulos"]');
}

export async function chooseChapter(app, n) {
  await (await app.session.waitForElement(`//div[@aria-label="Capítulos"]/button[normalize-space(.)="${n}"]`)).click();
  await app.session.waitForElement('[role="group"][aria-label="Versículos"]');
}

export function verseButton(app, n) {
  return app.session.find(`button[aria-label="Versículo ${n}"]`);
}

// A real double click (two presses in one pointer action), not two separate WebDriver clicks.
export { doubleClick } from './pointer.mjs';

// Fills a search field by its label, replacing what it held.
export async function typeInto(app, label, text) {
  const field = await app.session.find(`input[aria-label="${label}"]`);
  await field.retype(text);
  return field;
}

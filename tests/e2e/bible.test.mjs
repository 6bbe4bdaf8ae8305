// The Bible tab: the three translations loaded on demand, the book list, the chapter and verse
// grids, the verse hand-over to the Bible service list.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { withApp } from './lib/app.mjs';
import { startSettled } from './lib/page.mjs';
import { waitFor } from './lib/webdriver.mjs';
import {
  BOOK_ROWS,
  bookRows,
  browserTitle,
  byText,
  chapterNumbers,
  chooseBook,
  chooseChapter,
  chooseVersion,
  doubleClick,
  openBible,
  pressedVerses,
  sideHeader,
  typeInto,
  verseButton,
  verseButtons,
  versionPressed,
} from './lib/bible.mjs';

const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

// Translation modules the page has fetched so far, by base name, from the files the program
// logs as served under automation.
function modulesFetched(app) {
  return app
    .stdout()
    .split('\n')
    .map((line) => (/^\[app\] \/assets\/(pt_a(?:rc|cf|ra))-[^ ]*\.js /.exec(line) || [])[1])
    .filter(Boolean);
}

// The Bible service list's header (the real panel): role button, "Textos Bíblicos".
function bibleListHeader(app) {
  return app.session.findXPath('//*[@role="button"][contains(normalize-space(.), "Textos Bíblicos")]');
}
function bibleListRows(app) {
  return app.session.execute(`return [...document.querySelectorAll('[aria-roledescription="item reordenável"]')]
    .map((r) => r.textContent.replace(/\\s+/g, ' ').trim());`);
}

async function openPsalm23(app) {
  await openBible(app);
  await chooseBook(app, 'Salmos');
  await typeInto(app, 'Buscar capítulo em Salmos', '23');
  await chooseChapter(app, 23);
}

test('B1 the Bible tab opens on the 66 books of "ARC"; the other translations are not fetched', async (t) => {
  await withApp(t, {}, async (app) => {
    await openBible(app);
    assert.deepEqual(await sideHeader(app), ['Bíblia Sagrada (ARC)', 'Navegação por Livros']);
    assert.equal(await browserTitle(app), 'Selecione o Livro');
    const rows = await bookRows(app);
    assert.equal(rows.length, 66);
    assert.deepEqual(rows[0], ['Gênesis', '50 cap.']);
    assert.deepEqual(rows[65], ['Apocalipse', '22 cap.']);
    assert.deepEqual(
      rows.find(([name]) => name === 'Salmos'),
      ['Salmos', '150 cap.'],
    );
    assert.deepEqual(await versionPressed(app), { ARC: 'true', ACF: 'false', ARA: 'false' });
    assert.deepEqual(await modulesFetched(app), ['pt_arc']);
    const input = await app.session.find('input[aria-label="Buscar livro"]');
    assert.equal(await input.attribute('placeholder'), 'Buscar livro...');
  });
});

test('B2 "Buscar livro..." filters by name and abbreviation; "Limpar busca" empties it and keeps the focus', async (t) => {
  await withApp(t, {}, async (app) => {
    const s = app.session;
    await openBible(app);
    const names = async () => (await bookRows(app)).map(([name]) => name);
    await typeInto(app, 'Buscar livro', 'jo');
    await waitFor(async () => (await names()).length === 7, { message: 'seven books for "jo"' });
    assert.deepEqual(await names(), ['Josué', 'Joel', 'Jonas', 'João', '1 João', '2 João', '3 João']);
    await typeInto(app, 'Buscar livro', 'GN');
    await waitFor(async () => (await names()).length === 1, { message: 'one book for "GN"' });
    assert.deepEqual(await names(), ['Gênesis']);
    const field = await typeInto(app, 'Buscar livro', 'genesis');
    await s.waitForElement(byText('p', 'Nenhum livro encontrado.'));
    assert.deepEqual(await names(), []);

    await (await s.find('button[aria-label="Limpar busca"]')).click();
    assert.equal(await field.property('value'), '');
    assert.equal((await s.activeElement()).id, field.id);
    await waitFor(async () => (await names()).length === 66, { message: 'all books again' });
    assert.equal((await s.findAll('button[aria-label="Limpar busca"]')).length, 0);
  });
});

test('B3 "Salmos" 23: chapter filter, verse grid, a single click moves the slide, a double click adds the verse', async (t) => {
  await withApp(t, {}, async (app) => {
    const s = app.session;
    await openBible(app);
    await chooseBook(app, 'Salmos');
    assert.equal(await browserTitle(app), 'Salmos');
    const field = await s.find('input[aria-label="Buscar capítulo em Salmos"]');
    assert.equal(await field.attribute('placeholder'), 'Buscar no livro de Salmos...');
    assert.deepEqual(await chapterNumbers(app), range(1, 150));
    await field.sendKeys('15');
    await waitFor(async () => (await chapterNumbers(app)).length === 3, { message: 'three chapters for "15"' });
    assert.deepEqual(await chapterNumbers(app), [15, 115, 150]);
    await typeInto(app, 'Buscar capítulo em Salmos', '23');
    await chooseChapter(app, 23);

    assert.equal(await browserTitle(app), 'Salmos 23');
    assert.deepEqual(
      (await verseButtons(app)).map((v) => v.label),
      range(1, 6).map((n) => `Versículo ${n}`),
    );
    assert.deepEqual(await pressedVerses(app), ['Versículo 1']);
    const verse4 = await verseButton(app, 4);
    const { width, height } = await verse4.rect();
    assert.ok(width >= 44 && height >= 44, `verse button ${width} × ${height}`);
    assert.equal(
      await (await s.find('input[aria-label="Buscar versículo"]')).attribute('placeholder'),
      'Buscar versículo...',
    );

    await verse4.click();
    await waitFor(async () => (await pressedVerses(app))[0] === 'Versículo 4', { message: 'verse 4 active' });
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await pressedVerses(app), ['Versículo 4']);

    await startSettled(app);
    const expanded = async () => (await bibleListHeader(app)).attribute('aria-expanded');
    assert.equal(await expanded(), 'false', 'the Bible list starts collapsed');

    await doubleClick(app, verse4);
    await waitFor(async () => (await expanded()) === 'true', { message: 'the Bible list to open by itself' });
    await waitFor(async () => (await bibleListRows(app)).length === 1, { message: 'one entry in the Bible list' });
    const [row] = await bibleListRows(app);
    assert.match(row, /^1\.\s*Salmos 23:4/);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await pressedVerses(app), ['Versículo 4']);
  });
});

test('B4 the Bible list entry "Salmos 23:4" selects its verse; removing it shows the hint', async (t) => {
  await withApp(t, {}, async (app) => {
    const s = app.session;
    await openPsalm23(app);
    await startSettled(app);
    await doubleClick(app, await verseButton(app, 4));
    await waitFor(async () => (await bibleListRows(app)).length === 1, { message: 'one entry in the Bible list' });
    // A verse that is not active yet: its single click acts only after the double-click wait,
    // so the entry is chosen once that click has been applied, not while it is still pending.
    await (await verseButton(app, 2)).click();
    await waitFor(async () => (await pressedVerses(app))[0] === 'Versículo 2', { message: 'verse 2 active' });

    const row = await s.find('[aria-roledescription="item reordenável"]');
    await row.click();
    await waitFor(async () => (await pressedVerses(app))[0] === 'Versículo 4', { message: 'verse 4 active' });
    await new Promise((r) => setTimeout(r, 2000));
    assert.deepEqual(await pressedVerses(app), ['Versículo 4'], 'verse 4 still active 2 s later');
    // The entry chose a new chapter item: the list holds no row of it.
    const marked = await s.execute(`return [...document.querySelectorAll('[aria-roledescription="item reordenável"]')]
      .filter((r) => ['aria-current', 'aria-selected', 'aria-pressed'].some((a) => r.getAttribute(a) === 'true')).length;`);
    assert.equal(marked, 0);

    await (await s.find('button[aria-label="Remover Salmos 23:4 do culto"]')).click();
    await waitFor(async () => (await bibleListRows(app)).length === 0, { message: 'the Bible list empty' });
    const hint = await s.findXPath(
      '//*[contains(normalize-space(.), "Duplo-clique ou clique no") and contains(normalize-space(.), "para adicionar versículos.")]',
    );
    assert.ok(await hint.displayed());
  });
});

test('B5 ACF and ARA keep the chapter, ARC returns to the books; 2 Coríntios 13 differs', async (t) => {
  await withApp(t, {}, async (app) => {
    const s = app.session;
    await openBible(app);
    await chooseVersion(app, 'ACF');
    assert.deepEqual(await modulesFetched(app), ['pt_arc', 'pt_acf']);
    assert.deepEqual(await sideHeader(app), ['Bíblia Sagrada (ACF)', 'Navegação por Livros']);
    await chooseBook(app, 'João');
    await chooseChapter(app, 3);
    assert.equal(await browserTitle(app), 'João 3');

    await chooseVersion(app, 'ARA');
    await s.waitForElement('[role="group"][aria-label="Versículos"]');
    assert.equal(await browserTitle(app), 'João 3');
    assert.deepEqual(await sideHeader(app), ['Bíblia Sagrada (ARA)', 'Navegação por Livros']);
    assert.equal((await verseButtons(app)).length, 36);

    await chooseVersion(app, 'ARC');
    await s.waitForElement(BOOK_ROWS);
    assert.equal(await browserTitle(app), 'Selecione o Livro');
    // Switching back reuses the module fetched before.
    assert.deepEqual(await modulesFetched(app), ['pt_arc', 'pt_acf', 'pt_ara']);

    await chooseBook(app, '2 Coríntios');
    await chooseChapter(app, 13);
    assert.equal((await verseButtons(app)).length, 13);
    await chooseVersion(app, 'ACF');
    await s.waitForElement(BOOK_ROWS);
    assert.equal(await browserTitle(app), 'Selecione o Livro');
    await chooseBook(app, '2 Coríntios');
    await chooseChapter(app, 13);
    assert.ok(await (await verseButton(app, 14)).displayed());
    assert.deepEqual(await modulesFetched(app), ['pt_arc', 'pt_acf', 'pt_ara'], 'each module fetched once');
  });
});

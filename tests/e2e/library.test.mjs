// The library screens as the operator meets them: the song list with its paging and "Novo"
// group, the automatic catalogue sync, the song service list with the setlist import, the song
// editor and the settings panel's sync card.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { cpSync } from 'node:fs';
import { join } from 'node:path';
import { captureOnFailure, makeHome, startApp, withApp } from './lib/app.mjs';
import { startFake } from './lib/fake.mjs';
import { addSongs, homeWithSettings } from './lib/invoke.mjs';
import { goOffline, goOnline, startSettled } from './lib/page.mjs';
import { Keys, waitFor } from './lib/webdriver.mjs';
import {
  catalogueRecord,
  countLine,
  scrollListToEnd,
  scrollListToTop,
  doubleClick,
  hover,
  listState,
  rowByLabel,
  scrollUntilCount,
  pasteInto,
  serviceRows,
  songRows,
  storedEvents,
  typeInto,
  waitForCount,
  waitForLibrary,
} from './lib/library.mjs';

const byText = (tag, text) => `//${tag}[normalize-space(.)="${text}"]`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const cancoes = Array.from({ length: 250 }, (_, i) => ({ title: `Canção ${String(i + 1).padStart(3, '0')}` }));

// A fresh HOME holding N1's 250 operator songs (added once, then copied).
let cancoesHome;
function homeWithCancoes() {
  if (!cancoesHome) {
    cancoesHome = makeHome();
    addSongs(cancoesHome, cancoes);
  }
  const home = makeHome();
  cpSync(join(cancoesHome, '.cantrela'), join(home, '.cantrela'), { recursive: true });
  return home;
}

async function catalogue(t, records) {
  const fake = await startFake();
  t.after(() => fake.stop());
  await fake.route({ method: 'GET', path: '/public/chorels', json: records });
  return fake;
}

const chorelRequests = (fake) => fake.requests({ path: '/public/chorels' });

const searchField = 'input[aria-label="Buscar louvor"]';

async function searchBox(app) {
  return app.session.find(searchField);
}

test('N1 the list pages by 100 as it scrolls, keeps few rows in the page, and counts', async (t) => {
  await withApp(t, { home: homeWithCancoes() }, async (app) => {
    await waitForLibrary(app);
    await waitForCount(app, 'Exibindo 100 de 250 louvores');
    let state = await listState(app);
    assert.ok(state.rows <= 40, `${state.rows} rows`);
    assert.equal(state.badge, null, 'operator songs are never new');

    assert.ok((await scrollUntilCount(app, 'Exibindo 200 de 250 louvores')).loaderSeenLast, '"Carregando…" last');
    assert.ok((await scrollUntilCount(app, '250 louvores')).loaderSeenLast, '"Carregando…" last');
    await waitFor(
      async () => {
        await scrollListToEnd(app);
        return (await songRows(app)).some((r) => r.label === 'Canção 250' && r.position === '250.');
      },
      { message: 'the last song, numbered 250' },
    );
    state = await listState(app);
    assert.equal(state.loader, false, 'no "Carregando…" once everything is loaded');
    assert.ok(state.rows <= 40, `${state.rows} rows`);

    const box = await searchBox(app);
    await typeInto(box, 'Canção 007');
    await waitForCount(app, '1 louvor');
    assert.deepEqual(
      (await songRows(app)).map((r) => r.label),
      ['Canção 007'],
    );
    await typeInto(box, 'zzzz');
    await waitForCount(app, '0 louvores');
    state = await listState(app);
    assert.equal(state.empty, true, '"Nenhum louvor encontrado."');
    assert.equal(state.rows, 0);
  });
});

test('N1 250 songs of a first sync are all "Novo" and still load page by page', async (t) => {
  const records = cancoes.map((c, i) => catalogueRecord(`api-${i + 1}`, c.title));
  const fake = await catalogue(t, records);
  await withApp(t, { env: { CANTRELA_CATALOGUE_URL: fake.url } }, async (app) => {
    await waitForLibrary(app);
    await waitForCount(app, 'Exibindo 100 de 250 louvores');
    await sleep(500);
    let state = await listState(app);
    assert.equal(await countLine(app), 'Exibindo 100 de 250 louvores', 'no further page without scrolling');
    assert.equal(state.badge, '100');
    assert.ok(state.rows <= 40, `${state.rows} rows`);
    assert.ok(
      (await songRows(app)).every((r) => r.isNew),
      'every row carries the accent bar',
    );

    await scrollUntilCount(app, 'Exibindo 200 de 250 louvores');
    await scrollUntilCount(app, '250 louvores');
    state = await listState(app);
    assert.ok(state.rows <= 40, `${state.rows} rows`);
    await scrollListToTop(app);
    await waitFor(async () => (await listState(app)).badge === '250', { message: 'badge 250 at the top' });
    state = await listState(app);
    assert.ok(state.rows <= 40, `${state.rows} rows`);
  });
});

test('N2 typing marks the matches, records the search; a chip clears a selection it excludes', async (t) => {
  await withApp(t, { home: homeWithCancoes() }, async (app) => {
    await waitForLibrary(app);
    await waitForCount(app, 'Exibindo 100 de 250 louvores');
    await pasteInto(app, searchField, 'cancao');
    await waitFor(async () => (await songRows(app))[0]?.html.includes('<mark'), { message: 'marked labels' });
    const rows = await songRows(app);
    assert.equal(rows[0].html, '<mark class="search-highlight">Canção</mark> 001');
    await waitFor(() => storedEvents(app, 'search_performed').length > 0, { message: 'search_performed' });
    assert.deepEqual(storedEvents(app, 'search_performed'), [{ query: 'cancao', category: 'Todas', results: 250 }]);

    await (await app.session.find('button[aria-label="Limpar busca"]')).click();
    await waitFor(async () => !(await songRows(app))[0]?.html.includes('<mark'), { message: 'plain labels' });
    await (await rowByLabel(app, 'Canção 002')).click();
    await waitFor(async () => (await songRows(app)).find((r) => r.label === 'Canção 002')?.current === 'true', {
      message: 'the row is current',
    });

    const cia = await app.session.findXPath(byText('button', 'CIA'));
    await cia.click();
    assert.equal(await cia.attribute('aria-pressed'), 'true');
    await (await app.session.findXPath(byText('button', 'Todas'))).click();
    await waitForCount(app, 'Exibindo 100 de 250 louvores');
    await sleep(400);
    assert.deepEqual(
      (await songRows(app)).filter((r) => r.current === 'true'),
      [],
    );
  });
});

test('N3 the start-up sync fills "Novo" once, again on reconnection, never when switched off', async (t) => {
  const records = [
    catalogueRecord('api-1', 'Grande É o Senhor', { number: 1 }),
    catalogueRecord('api-2', 'Rude Cruz', { number: 2, collection: 'Coletânea VKR' }),
    catalogueRecord('api-3', 'Santo Espírito'),
  ];
  const fake = await catalogue(t, records);
  const env = { CANTRELA_CATALOGUE_URL: fake.url };

  const first = await startApp({ env });
  t.after(() => first.stop());
  await captureOnFailure(`${t.name} (first start)`, first, async () => {
    await waitForLibrary(first);
    await waitForCount(first, '3 louvores');
    const [req] = await fake.waitForRequests({ path: '/public/chorels' });
    assert.equal(req.headers['x-api-key'], process.env.CANTRELA_CATALOGUE_KEY);
    assert.equal((await listState(first)).badge, '3');
    await sleep(1000);
    assert.equal((await chorelRequests(fake)).length, 1, 'one request at start');

    await (await searchBox(first)).sendKeys('santo');
    await waitFor(async () => (await listState(first)).badge === null, { message: 'the group hides' });
  });
  await first.stop();

  const hoursAgo = (h) => new Date(Date.now() - h * 3_600_000).toISOString();
  first.db(`UPDATE songs SET added_at = '${hoursAgo(47)}' WHERE api_id = 'api-1'`);
  first.db(`UPDATE songs SET added_at = '${hoursAgo(49)}' WHERE api_id = 'api-2'`);
  await fake.clearRequests();

  const second = await startApp({ home: first.home, env });
  t.after(() => second.stop());
  await captureOnFailure(`${t.name} (second start)`, second, async () => {
    await waitForLibrary(second);
    await fake.waitForRequests({ path: '/public/chorels' });
    await waitFor(async () => (await listState(second)).badge === '2', { message: 'two new songs' });
    const fresh = (await songRows(second)).filter((r) => r.isNew).map((r) => r.label);
    assert.deepEqual(fresh.sort(), ['1 - Grande É o Senhor', 'Santo Espírito']);

    await goOffline(second);
    await sleep(300);
    await goOnline(second);
    await fake.waitForRequests({ path: '/public/chorels' }, { count: 2 });
    await sleep(1000);
    assert.equal((await chorelRequests(fake)).length, 2, 'exactly one more request on reconnection');
  });
  await second.stop();

  await fake.clearRequests();
  const home = homeWithSettings({ auto_sync_enabled: 'false' });
  await withApp(t, { home, env }, async (app) => {
    await waitForLibrary(app);
    await sleep(1500);
    await goOffline(app);
    await sleep(300);
    await goOnline(app);
    await sleep(1500);
    assert.equal((await chorelRequests(fake)).length, 0, 'no automatic sync when switched off');
  });
});

async function serviceHeader(app) {
  return app.session.findXPath('//div[@role="button"][.//span[normalize-space(.)="Louvores do Culto"]]');
}

test('N4 the song service list: add by double click or button, reorder, remove, collapse, select', async (t) => {
  await withApp(t, { home: homeWithCancoes() }, async (app) => {
    const s = app.session;
    await waitForLibrary(app);
    await waitForCount(app, 'Exibindo 100 de 250 louvores');
    await startSettled(app);

    await doubleClick(app, await rowByLabel(app, 'Canção 001'));
    await waitFor(async () => (await serviceRows(app)).length === 1, { message: 'one entry' });
    assert.deepEqual(await serviceRows(app), [{ label: 'Canção 001', position: '1.', current: null }]);
    await sleep(400);
    assert.equal(
      (await songRows(app)).find((r) => r.label === 'Canção 001').current,
      null,
      'a double click does not select',
    );
    await waitFor(() => storedEvents(app, 'playlist_item_added').length === 1, { message: 'playlist_item_added' });
    assert.deepEqual(storedEvents(app, 'playlist_item_added'), [{ title: 'Canção 001', collection: 'Avulsos' }]);

    const addButton = async (label) => {
      const row = await rowByLabel(app, label);
      await hover(s, row);
      return row.find('button[aria-label="Adicionar ao Culto"]');
    };
    await (await addButton('Canção 001')).click();
    await (await addButton('Canção 002')).click();
    await waitFor(async () => (await serviceRows(app)).length === 2, { message: 'two entries' });
    await sleep(300);
    assert.deepEqual(
      (await serviceRows(app)).map((r) => r.label),
      ['Canção 001', 'Canção 002'],
    );
    assert.equal(storedEvents(app, 'playlist_item_added').length, 2);

    const up1 = await s.find('button[aria-label="Mover Canção 001 para cima"]');
    assert.equal(await up1.enabled(), false);
    await (await s.find('button[aria-label="Mover Canção 002 para cima"]')).click();
    await waitFor(async () => (await serviceRows(app))[0]?.label === 'Canção 002', { message: 'reordered' });
    await (await s.find('button[aria-label="Remover Canção 002 do culto"]')).click();
    await waitFor(async () => (await serviceRows(app)).length === 1, { message: 'removed' });
    assert.deepEqual(await serviceRows(app), [{ label: 'Canção 001', position: '1.', current: null }]);

    const header = await serviceHeader(app);
    assert.equal(await header.attribute('title'), 'Recolher');
    assert.equal(await header.attribute('aria-expanded'), 'true');
    await header.click();
    assert.equal(await header.attribute('title'), 'Expandir');
    assert.equal(await header.attribute('aria-expanded'), 'false');
    assert.deepEqual(await serviceRows(app), []);
    await doubleClick(app, await rowByLabel(app, 'Canção 003'));
    await waitFor(async () => (await header.attribute('aria-expanded')) === 'true', { message: 'expands itself' });
    assert.deepEqual(
      (await serviceRows(app)).map((r) => r.label),
      ['Canção 001', 'Canção 003'],
    );

    await (
      await s.findXPath('//div[contains(@class,"service-row")][.//span[normalize-space(.)="Canção 003"]]')
    ).click();
    await waitFor(async () => (await songRows(app)).find((r) => r.label === 'Canção 003')?.current === 'true', {
      message: 'the entry selects its song',
    });
    assert.deepEqual(
      (await serviceRows(app)).map((r) => r.current),
      [null, 'true'],
    );
  });
});

test('N5 a setlist import fills the service list and names what it did not find', async (t) => {
  const fake = await catalogue(t, [
    catalogueRecord('api-1', 'Grande É o Senhor', { number: 1 }),
    catalogueRecord('api-2', 'Rude Cruz', { number: 7 }),
  ]);
  await fake.route({
    method: 'GET',
    path: '/public/setlists/culto-1',
    json: [
      { id: 'api-2', title: 'Rude Cruz' },
      { id: 'sem-id-1', title: ' amor maior ' },
      { id: 'sem-id-2', title: 'Inexistente' },
      { id: 'api-2', title: 'Rude Cruz' },
    ],
  });
  await fake.route({ method: 'GET', path: '/public/setlists/nao-existe', status: 404, body: 'not found' });
  const home = makeHome();
  addSongs(home, [{ title: 'Amor Maior', collectionName: 'CIA' }]);

  await withApp(t, { home, env: { CANTRELA_CATALOGUE_URL: fake.url } }, async (app) => {
    const s = app.session;
    await waitForLibrary(app);
    await waitForCount(app, '3 louvores');
    const field = await s.find('input[placeholder="ID da lista"]');
    const importButton = await s.findXPath('//button[normalize-space(.)="Importar"]');
    await field.sendKeys('   ');
    assert.equal(await importButton.enabled(), false, 'blank id');

    await typeInto(field, 'nao-existe');
    await importButton.click();
    const error = await s.waitForElement(byText('p', 'Erro ao importar lista. Verifique o ID.'));
    assert.equal(await error.attribute('role'), 'alert');
    await field.sendKeys('x');
    await waitFor(async () => (await s.findAll(byText('p', 'Erro ao importar lista. Verifique o ID.'))).length === 0, {
      message: 'typing clears the error',
    });

    await typeInto(field, ' culto-1 ');
    await (await s.findXPath('//button[normalize-space(.)="Importar"]')).click();
    await waitFor(async () => (await serviceRows(app)).length === 3, { message: 'three rows' });
    assert.deepEqual(
      (await serviceRows(app)).map((r) => r.label),
      ['7 - Rude Cruz', 'Amor Maior', '7 - Rude Cruz'],
    );
    const [req] = await fake.requests({ prefix: '/public/setlists/culto' });
    assert.equal(req.path, '/public/setlists/culto-1');
    const warning = await s.waitForElement('//div[.//strong[normalize-space(.)="Louvores não encontrados:"]]');
    assert.deepEqual(
      await s.execute("return [...arguments[0].querySelectorAll('li')].map((l) => l.textContent);", warning),
      ['Inexistente'],
    );
    await waitFor(() => storedEvents(app, 'setlist_imported').length === 1, { message: 'setlist_imported' });
    assert.deepEqual(storedEvents(app, 'setlist_imported'), [
      { setlistId: 'culto-1', total: 3, added: 3, notFound: 1 },
    ]);

    await (await s.findXPath('//div[contains(@class,"service-row")][1]')).click();
    await waitFor(async () => (await serviceRows(app)).map((r) => r.current).join() === 'true,,true', {
      message: 'both entries of the song marked',
    });

    await (await s.find('button[aria-label="Fechar aviso"]')).click();
    await waitFor(async () => (await s.findAll(byText('strong', 'Louvores não encontrados:'))).length === 0, {
      message: 'the warning closes',
    });
    // The field stays emptied for the next import.
    await (await s.find('button[aria-label="Remover Amor Maior do culto"]')).click();
    for (let i = 0; i < 2; i++) await (await s.find('button[aria-label="Remover Rude Cruz do culto"]')).click();
    assert.equal(await (await s.find('input[placeholder="ID da lista"]')).property('value'), '');
  });
});

async function openEditor(app) {
  await (await app.session.findXPath('//nav//button[normalize-space(.)="Editar"]')).click();
  return {
    title: await app.session.waitForElement('#song-editor-title'),
    lyrics: await app.session.find('#song-editor-lyrics'),
  };
}

const toastText = (app) => app.session.execute("return document.querySelector('[role=status]')?.textContent ?? '';");

async function saveButton(app, text) {
  return app.session.findXPath(`//button[normalize-space(.)="${text}"]`);
}

test('N6 N7 the editor adds, refuses duplicates, edits, and keeps a "Coletânea" song in place', async (t) => {
  const fake = await catalogue(t, [
    catalogueRecord('api-1', 'Grande É o Senhor', { number: 1 }),
    catalogueRecord('api-2', 'Rude Cruz', { number: 2, collection: 'Coletânea VKR' }),
    catalogueRecord('api-3', 'Santo Espírito'),
  ]);
  await withApp(t, { env: { CANTRELA_CATALOGUE_URL: fake.url } }, async (app) => {
    const s = app.session;
    await waitForLibrary(app);
    await waitForCount(app, '3 louvores');
    const form = await openEditor(app);

    // N6: add, with the number taken from the title and the lyrics tidied.
    await form.title.sendKeys('12 - Amor');
    await form.lyrics.sendKeys('  linha um  \nlinha dois \n\nlinha três\n\n'.replace(/\n/g, Keys.ENTER));
    await (await saveButton(app, 'Adicionar Louvor')).click();
    await waitFor(async () => (await toastText(app)) === '"AMOR" adicionado com sucesso!', { message: 'toast' });
    const [row] = app.db(
      "SELECT s.title, s.number, c.name AS collection, s.content, s.override FROM songs s JOIN collections c ON c.id = s.collection_id WHERE s.title = 'AMOR'",
    );
    assert.deepEqual(row, {
      title: 'AMOR',
      number: 12,
      collection: 'CIA',
      content: 'LINHA UM\nLINHA DOIS\n\nLINHA TRÊS',
      override: 1,
    });
    await waitFor(() => storedEvents(app, 'song_created').length === 1, { message: 'song_created' });
    assert.deepEqual(storedEvents(app, 'song_created'), [{ title: 'AMOR', collection: 'CIA' }]);
    assert.equal(await form.title.property('value'), '');
    assert.equal(await form.lyrics.property('value'), '');
    assert.equal(
      await (await s.findXPath('//div[@role="group"]//button[normalize-space(.)="CIA"]')).attribute('aria-pressed'),
      'true',
    );

    // The same title again in "CIA": the duplicate dialog, then "Avulsos" takes it.
    await form.title.sendKeys('12 - amor');
    await form.lyrics.sendKeys('outra letra');
    const save = await saveButton(app, 'Adicionar Louvor');
    await save.click();
    const dialog = await s.waitForElement('[role="dialog"]');
    assert.match(await s.execute('return arguments[0].textContent;', dialog), /Louvor Duplicado[\s\S]*"AMOR"/);
    assert.equal(await s.execute('return document.activeElement.textContent;'), 'Entendi');
    await s.pressKeys(Keys.ESCAPE);
    await waitFor(async () => (await s.findAll('[role="dialog"]')).length === 0, { message: 'the dialog closes' });
    assert.equal(await s.execute('return document.activeElement.textContent;'), 'Adicionar Louvor');
    await (await s.findXPath('//div[@role="group"]//button[normalize-space(.)="Avulsos"]')).click();
    await (await saveButton(app, 'Adicionar Louvor')).click();
    await waitFor(async () => (await form.title.property('value')) === '', { message: 'saved in Avulsos' });
    assert.equal(app.db("SELECT count(*) AS n FROM songs WHERE title = 'AMOR'")[0].n, 2);

    await form.title.sendKeys('12-Amor');
    await form.lyrics.sendKeys('letra');
    await (await saveButton(app, 'Adicionar Louvor')).click();
    await waitFor(async () => (await toastText(app)) === '"12-AMOR" adicionado com sucesso!', { message: 'toast' });
    assert.deepEqual(app.db("SELECT title, number FROM songs WHERE title = '12-AMOR'"), [
      { title: '12-AMOR', number: null },
    ]);

    // N7: edit the "CIA" one.
    const search = await s.find('input[aria-label="Buscar louvor para editar"]');
    await search.sendKeys('amor');
    const item = await s.waitForElement(
      '//button[contains(@class,"editor-song")][.//span[normalize-space(.)="12 - AMOR"]][.//span[normalize-space(.)="CIA"]]',
    );
    await item.click();
    await s.waitForElement(byText('h1', 'Editar Louvor'));
    await s.waitForElement(byText('p', 'Editando: AMOR'));
    await typeInto(form.title, 'Amor Maior');
    await (await saveButton(app, 'Salvar Alterações')).click();
    await waitFor(async () => (await toastText(app)) === '"AMOR MAIOR" atualizado com sucesso!', { message: 'toast' });
    assert.deepEqual(
      app.db(
        "SELECT number FROM songs s JOIN collections c ON c.id = s.collection_id WHERE title = 'AMOR MAIOR' AND c.name = 'CIA'",
      ),
      [{ number: 12 }],
    );
    await waitFor(() => storedEvents(app, 'song_edited').length === 1, { message: 'song_edited' });
    assert.deepEqual(storedEvents(app, 'song_edited'), [{ title: 'AMOR MAIOR', collection: 'CIA' }]);

    // A catalogue "Coletânea" song has no collection chooser and stays where it is.
    await typeInto(search, 'rude');
    await (
      await s.waitForElement('//button[contains(@class,"editor-song")][.//span[normalize-space(.)="2 - Rude Cruz"]]')
    ).click();
    await s.waitForElement(byText('p', 'Editando: Rude Cruz'));
    assert.equal((await s.findAll('//div[@role="group"]')).length, 0, 'no "Coleção" group');
    await (await saveButton(app, 'Salvar Alterações')).click();
    await waitFor(async () => (await toastText(app)) === '"RUDE CRUZ" atualizado com sucesso!', { message: 'toast' });
    assert.deepEqual(
      app.db(
        "SELECT c.name AS collection FROM songs s JOIN collections c ON c.id = s.collection_id WHERE s.api_id = 'api-2'",
      ),
      [{ collection: 'Coletânea' }],
    );
  });
});

test('N8 the sync card syncs on request and tells success, failure and offline apart', async (t) => {
  const fake = await catalogue(t, [catalogueRecord('api-x', 'Xis')]);
  const home = homeWithSettings({ auto_sync_enabled: 'false' });
  await withApp(t, { home, env: { CANTRELA_CATALOGUE_URL: fake.url } }, async (app) => {
    const s = app.session;
    await waitForLibrary(app);
    const openOptions = async () => {
      await (await s.findXPath('//nav//button[normalize-space(.)="Opções"]')).click();
      await (await s.waitForElement('nav[aria-label="Seções de configuração"] button[aria-label="Sistema"]')).click();
    };
    await openOptions();
    await s.waitForElement(byText('button', 'Atualizar agora'));
    // Where the panel shows its outcome (toast or line) is its own; the text is what counts.
    const shows = (text) => s.execute('return document.body.textContent.includes(arguments[0]);', text);
    const waitShown = (text) => waitFor(() => shows(text), { message: text });
    const button = () => s.findXPath(byText('button', 'Atualizar agora'));

    await (await button()).click();
    await waitShown('Sincronização concluída: 1 adicionado(s).');
    await waitShown('há poucos segundos');
    assert.match(app.db("SELECT value FROM settings WHERE key = 'last_sync_at'")[0].value, /Z$/);

    await fake.route({
      method: 'GET',
      path: '/public/chorels',
      json: [catalogueRecord('api-y', 'Ipsilon'), catalogueRecord('api-z', 'Zeta')],
    });
    await (await button()).click();
    await waitShown('Sincronização concluída: 2 adicionado(s), 1 removido(s).');

    await fake.route({ method: 'GET', path: '/public/chorels', status: 500, body: 'falhou' });
    await (await button()).click();
    await waitShown('Não foi possível atualizar os louvores. Tente novamente.');
    assert.equal(await shows('Louvores já estão atualizados.'), false);

    await goOffline(app);
    await waitShown('Enquanto offline não é possível atualizar os louvores.');
    assert.equal(await (await button()).enabled(), false);

    await fake.route({ method: 'GET', path: '/public/chorels', json: [] });
    await fake.clearRequests();
    await goOnline(app);
    // The switch nearest to its label.
    const toggle = await s.findXPath(
      '(//*[normalize-space(text())="Permitir atualizações automáticas"]' +
        '/ancestor::*[.//*[@role="switch" or @type="checkbox"]][1]//*[@role="switch" or @type="checkbox"])[1]',
    );
    await toggle.click();
    await sleep(1000);
    assert.equal((await chorelRequests(fake)).length, 0, 'switching on starts no sync');

    await (await s.findXPath('//nav//button[normalize-space(.)="Louvor"]')).click();
    await openOptions();
    await fake.waitForRequests({ path: '/public/chorels' });
    await sleep(1000);
    assert.equal((await chorelRequests(fake)).length, 1, 're-entering the panel syncs once');

    await goOffline(app);
    await sleep(300);
    await goOnline(app);
    await fake.waitForRequests({ path: '/public/chorels' }, { count: 2 });
    await sleep(1500);
    assert.equal((await chorelRequests(fake)).length, 2, 'one sync for both mounts on reconnection');
  });
});

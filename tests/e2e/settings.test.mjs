// The settings panel as the operator meets it: the live preview, the pickers, the area editor,
// the pictures, the monitor the preview follows, the system cards, and Escape over two dialogs.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { captureOnFailure, makeHome, startApp, withApp } from './lib/app.mjs';
import { homeWithSettings } from './lib/invoke.mjs';
import { pngClaiming, writePicture } from './lib/images.mjs';
import { chooseInRealDialog, dialogCalls, dialogSeam, privateDir } from './lib/dialog.mjs';
import { goOffline, goOnline } from './lib/page.mjs';
import { Keys, waitFor } from './lib/webdriver.mjs';

const byText = (tag, text) => `//${tag}[normalize-space(.)="${text}"]`;
const PICTURE_FILTER = [{ name: 'Imagens', extensions: ['jpg', 'png', 'jpeg', 'webp'] }];

function setting(app, key) {
  return app.db(`SELECT value FROM settings WHERE key = '${key}'`)[0]?.value;
}

function errorEvents(app) {
  return app
    .db("SELECT payload FROM telemetry_events WHERE event_type = 'error' ORDER BY id")
    .map((r) => JSON.parse(r.payload));
}

async function waitForSetting(app, key, value) {
  await waitFor(() => setting(app, key) === value, {
    message: `${key} = ${JSON.stringify(value)} (is ${JSON.stringify(setting(app, key))})`,
  });
}

async function openSettings(app) {
  const s = app.session;
  await (await s.waitForElement(byText('button', 'Opções'))).click();
  await s.waitForElement(byText('h1', 'Painel de Configurações'));
}

// Brought to the middle of its scrolling column first: the controls column scrolls on its own.
// A row of an open list: clicked where it is (scrolling would move the page under the list).
// The shared select sizes its list from the trigger on the next animation frame, which comes late
// on this display: wait until the row has its width.
async function pick(s, text) {
  const option = await s.waitForElement(`//*[@role="option"][normalize-space(.)="${text}"]`);
  await waitFor(async () => (await option.rect()).width > 40, { message: `the row "${text}" laid out` });
  await option.click();
}

async function click(s, selector) {
  const el = await s.waitForElement(selector);
  await s.execute('arguments[0].scrollIntoView({ block: "center" });', el);
  await el.click();
}

function computed(s, selector, property) {
  return s.execute(
    `const e = document.querySelector(arguments[0]); return e && getComputedStyle(e)[arguments[1]];`,
    selector,
    property,
  );
}

// Font size of the preview's title against what the box's width gives for a monitor width.
async function titleScale(s) {
  return s.execute(`const box = document.querySelector('[data-testid="settings-preview"]');
    const title = document.querySelector('[data-testid="preview-title"]');
    return { box: box.getBoundingClientRect().width, size: parseFloat(getComputedStyle(title).fontSize) };`);
}

test('C2 "Opções" shows the panel, Visual current, and the preview of each sub-tab', async (t) => {
  await withApp(t, {}, async (app) => {
    const s = app.session;
    await openSettings(app);
    await s.waitForElement(byText('*', 'Modo Edição Ativo'));
    const visual = await s.waitForElement('nav[aria-label="Seções de configuração"] button[aria-label="Visual"]');
    assert.equal(await visual.attribute('aria-current'), 'page');
    assert.equal(
      await (
        await s.find('nav[aria-label="Seções de configuração"] button[aria-label="Sistema"]')
      ).attribute('aria-current'),
      null,
    );
    assert.equal(await (await s.waitForElement('[data-testid="preview-title"]')).text(), 'GRANDE É O SENHOR');

    await click(s, byText('button', 'BÍBLIA'));
    assert.equal(await (await s.waitForElement('[data-testid="preview-reference"]')).text(), 'JOÃO 8:32');
    assert.ok(await (await s.waitForElement('button[aria-label="Trocar imagem de fundo"]')).displayed());

    await click(s, byText('button', 'RELÓGIO'));
    await s.waitForElement(byText('span', '12:34:56'));
  });
});

test('C3 colour, family and weight are saved at once, a size once its field is left, shown in the preview, and kept', async (t) => {
  const first = await startApp();
  t.after(() => first.stop());
  await captureOnFailure(t.name, first, async () => {
    const s = first.session;
    await openSettings(first);

    const gold = await s.waitForElement('button[aria-label="Selecionar cor #FFD700"]');
    await gold.click();
    await waitForSetting(first, 'songTitleColor', '#FFD700');
    assert.equal(await gold.attribute('aria-pressed'), 'true');
    await waitFor(async () => (await computed(s, '[data-testid="preview-title"]', 'color')) === 'rgb(255, 215, 0)', {
      message: 'the gold title',
    });

    await click(s, '#song-title-font');
    const search = await s.waitForElement('input[placeholder="Buscar fonte..."]');
    const listed = () =>
      s.execute('return [...document.querySelectorAll(\'[role="option"]\')].map((o) => o.textContent);');
    await search.sendKeys('SANS');
    await waitFor(async () => JSON.stringify(await listed()) === '["Open Sans","Sans-Serif"]', {
      message: 'the SANS search',
    });
    await search.retype('xyz');
    await s.waitForElement(byText('p', 'Nenhum resultado'));
    assert.deepEqual(await listed(), []);
    await search.retype('Serif');
    await pick(s, 'Serif');
    await waitForSetting(first, 'songTitleFont', 'Serif');
    await waitFor(async () => (await computed(s, '[data-testid="preview-title"]', 'fontFamily')) === 'serif', {
      message: 'the serif title',
    });

    await click(s, 'button[aria-label="Peso da fonte do título"]');
    await pick(s, 'black');
    await waitForSetting(first, 'songTitleWeight', 'black');
    assert.equal(await computed(s, '[data-testid="preview-title"]', 'fontWeight'), '900');

    // Typed as a person types: the page sees each key. Nothing is stored while typed; once the
    // field is left (Enter, Tab) a whole size within the page's range is stored, and anything
    // else (an emptied field, a size outside the range, 2001 that passed through 200) brings
    // back the size in force before the typing.
    const size = await s.find('input[aria-label="Tamanho da fonte do título (px)"]');
    await size.click();
    const erase = Keys.END + Keys.BACKSPACE.repeat(8);
    await size.sendKeys(erase);
    assert.equal(await size.property('value'), '');
    for (const typed of ['-5', '0', '1e-300', '1e308', '0x10', '4']) await size.sendKeys(typed + erase);
    await size.sendKeys('48');
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(setting(first, 'songTitleSize'), undefined, 'nothing stored while typed');
    await size.sendKeys(Keys.ENTER);
    await waitForSetting(first, 'songTitleSize', '48');
    assert.equal(await size.property('value'), '48');
    await size.sendKeys(erase + '2001' + Keys.TAB);
    await waitFor(async () => (await size.property('value')) === '48', { message: 'the size in force back' });
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(setting(first, 'songTitleSize'), '48', '2001 stores nothing');
  });
  await first.stop();

  const second = await startApp({ home: first.home });
  t.after(() => second.stop());
  await captureOnFailure(`${t.name} (restarted)`, second, async () => {
    const s = second.session;
    await openSettings(second);
    assert.equal(
      await (await s.waitForElement('button[aria-label="Selecionar cor #FFD700"]')).attribute('aria-pressed'),
      'true',
    );
    const shown = (selector) => s.execute('return document.querySelector(arguments[0]).textContent.trim();', selector);
    assert.equal(await shown('#song-title-font'), 'Serif');
    assert.equal(await shown('button[aria-label="Peso da fonte do título"]'), 'black');
    assert.equal(await (await s.find('input[aria-label="Tamanho da fonte do título (px)"]')).property('value'), '48');
    assert.equal(await computed(s, '[data-testid="preview-title"]', 'fontWeight'), '900');
  });
});

test('C4 the preview scales to the selected monitor and follows it when it goes and comes back', async (t) => {
  const home = homeWithSettings({ last_projected_monitor: 'DUMMY1' });
  t.after(async () => {
    execFileSync('xrandr', ['--output', 'DUMMY1', '--mode', '1920x1080', '--pos', '1280x0']);
    await waitFor(() => execFileSync('xrandr', ['--listmonitors'], { encoding: 'utf8' }).includes('DUMMY1'), {
      message: 'DUMMY1 back',
    });
  });
  await withApp(t, { home }, async (app) => {
    const s = app.session;
    await openSettings(app);
    const scaledFor = async (monitorWidth) => {
      const { box, size } = await titleScale(s);
      return box > 0 && Math.abs(size - (32 * box) / monitorWidth) <= 0.5;
    };
    await waitFor(() => scaledFor(1920), { message: 'the title scaled for 1920' });

    execFileSync('xrandr', ['--output', 'DUMMY1', '--off']);
    await waitFor(() => scaledFor(1280), { message: 'the title scaled for 1280' });

    execFileSync('xrandr', ['--output', 'DUMMY1', '--mode', '1920x1080', '--pos', '1280x0']);
    execFileSync('xrandr', ['--query']);
    await waitFor(() => scaledFor(1920), { message: 'the title scaled for 1920 again' });
  });
});

test('C5 the area editor draws, limits typed values, confirms, and Escape stores nothing', async (t) => {
  await withApp(t, {}, async (app) => {
    const s = app.session;
    await openSettings(app);
    await click(s, byText('button', 'Selecionar área do título'));
    const dialog = await s.waitForElement('[role="dialog"][aria-label="Seletor de área de projeção"]');
    assert.equal(await s.execute('return document.activeElement === arguments[0];', dialog), true);
    await s.waitForElement(byText('span', 'Atual'));
    const values = () =>
      s.execute(`return ['top', 'left', 'width', 'height']
      .map((k) => Number(document.getElementById('area-' + k).value));`);
    assert.deepEqual(await values(), [0, 0, 100, 15]);

    const surface = await s.find('[data-testid="area-surface"]');
    const r = await surface.rect();
    const at = (x, y) => ({ x: Math.round(r.x + (x / 100) * r.width), y: Math.round(r.y + (y / 100) * r.height) });
    const from = at(10, 40);
    const to = at(60, 70);
    await s.command('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', origin: 'viewport', ...from, duration: 0 },
            { type: 'pointerDown', button: 0 },
            {
              type: 'pointerMove',
              origin: 'viewport',
              x: Math.round((from.x + to.x) / 2),
              y: Math.round((from.y + to.y) / 2),
              duration: 100,
            },
            { type: 'pointerMove', origin: 'viewport', ...to, duration: 100 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
    await s.command('DELETE', '/actions');
    const drawn = await values();
    [40, 10, 50, 30].forEach((v, i) => assert.ok(Math.abs(drawn[i] - v) <= 0.2, `value ${i}: ${drawn[i]} ≈ ${v}`));

    // 150 is limited to 100, and the left edge yields to keep the area on the screen.
    const width = await s.find('#area-width');
    await s.execute('arguments[0].select();', width);
    await width.sendKeys('150');
    await waitFor(async () => (await width.property('value')) === '100', { message: 'width limited to 100' });
    assert.equal((await values())[1], 0);

    await click(s, byText('button', 'Confirmar'));
    await waitFor(async () => (await s.findAll('[aria-label="Seletor de área de projeção"]')).length === 0, {
      message: 'the editor closed',
    });
    await waitForSetting(app, 'titleAreaWidth', '100');
    const stored = ['Top', 'Left', 'Width', 'Height'].map((k) => Number(setting(app, `titleArea${k}`)));
    [drawn[0], 0, 100, drawn[3]].forEach((v, i) => assert.equal(stored[i], v));

    const before = JSON.stringify(app.db("SELECT key, value FROM settings WHERE key LIKE 'titleArea%' ORDER BY key"));
    const changes = app.db('SELECT count(*) AS n FROM telemetry_events')[0].n;
    await click(s, byText('button', 'Selecionar área do título'));
    await s.waitForElement('[role="dialog"][aria-label="Seletor de área de projeção"]');
    await s.pressKeys(Keys.ESCAPE);
    await waitFor(async () => (await s.findAll('[aria-label="Seletor de área de projeção"]')).length === 0, {
      message: 'Escape closed the editor',
    });
    assert.equal(
      JSON.stringify(app.db("SELECT key, value FROM settings WHERE key LIKE 'titleArea%' ORDER BY key")),
      before,
    );
    assert.ok(app.db('SELECT count(*) AS n FROM telemetry_events')[0].n >= changes);
  });
});

test('C6 a projection background is copied into the data folder and shown; refused ones change nothing', async (t) => {
  const seam = dialogSeam();
  const pictures = privateDir('pictures-');
  await withApp(t, { env: { CANTRELA_TEST_DIALOG: seam.file } }, async (app) => {
    const s = app.session;
    await openSettings(app);
    const photo = join(pictures, 'Foto.JPG');
    const bytes = writePicture(photo);
    seam.answer(photo);
    await click(s, 'button[aria-label="Trocar imagem"]');
    await waitFor(() => /\/backgrounds\/[0-9a-f-]{36}\.jpg$/.test(setting(app, 'songBackground') ?? ''), {
      message: 'songBackground stored',
    });
    const stored = setting(app, 'songBackground');
    assert.equal(stored, join(app.home, '.cantrela', 'backgrounds', stored.split('/').pop()));
    assert.ok(readFileSync(stored).equals(bytes), 'a byte copy');
    assert.deepEqual(dialogCalls(app).at(-1), { multiple: false, filters: PICTURE_FILTER });
    await waitFor(
      async () =>
        s.execute(`const img = document.querySelector('img[alt="Pré-visualização do fundo da projeção"]');
      return img.src.startsWith('asset://localhost/') && img.complete && img.naturalWidth > 0;`),
      { message: 'the picture shown' },
    );

    const refused = [
      [join(pictures, 'anim.gif'), (f) => writePicture(f), 'Formato não suportado. Use jpg, png ou webp.'],
      [join(pictures, 'grande.png'), (f) => writePicture(f, { size: 20_971_521 }), 'Imagem muito grande. Máximo 20MB.'],
      // A few bytes that a page would decode into 900 million pixels.
      [
        join(pictures, 'enorme.png'),
        (f) => writeFileSync(f, pngClaiming(30000, 30000)),
        'Imagem muito grande: 30000 × 30000 pixels. Máximo 128 megapixels.',
      ],
    ];
    for (const [file, write, message] of refused) {
      write(file);
      seam.answer(file);
      const errors = errorEvents(app).length;
      await click(s, 'button[aria-label="Trocar imagem"]');
      await waitFor(() => errorEvents(app).length > errors, { message: `an error event for ${file}` });
      assert.deepEqual(errorEvents(app).at(-1), { source: 'settings.saveProjectionBackground', message });
      assert.equal(setting(app, 'songBackground'), stored);
    }

    seam.answer(null);
    const calls = dialogCalls(app).length;
    await click(s, 'button[aria-label="Trocar imagem"]');
    await waitFor(() => dialogCalls(app).length > calls, { message: 'the dialog asked' });
    assert.equal(setting(app, 'songBackground'), stored);
    assert.equal(readdirSync(join(app.home, '.cantrela', 'backgrounds')).length, 1);
  });

  // The real chooser: the path typed into GTK's own dialog.
  await withApp(t, {}, async (app) => {
    const s = app.session;
    await openSettings(app);
    const photo = join(pictures, 'Culto.png');
    writePicture(photo, { colour: [20, 90, 200] });
    await click(s, 'button[aria-label="Trocar imagem"]');
    await chooseInRealDialog(app, photo);
    await waitFor(() => /\/backgrounds\/[0-9a-f-]{36}\.png$/.test(setting(app, 'songBackground') ?? ''), {
      message: 'the chosen background stored',
    });
  });
});

test('C7 the clock picture is stored once, shown from its bytes, kept on failure and removed', async (t) => {
  const seam = dialogSeam();
  const pictures = privateDir('pictures-');
  await withApp(t, { env: { CANTRELA_TEST_DIALOG: seam.file } }, async (app) => {
    const s = app.session;
    const data = join(app.home, '.cantrela');
    await openSettings(app);
    await click(s, byText('button', 'RELÓGIO'));

    const png = join(pictures, 'relogio.png');
    writePicture(png);
    seam.answer(png);
    await click(s, 'button[aria-label="Trocar imagem de fundo"]');
    await waitForSetting(app, 'clockBackground', join(data, 'clock-bg.png'));
    assert.ok(existsSync(join(data, 'clock-bg.png')));
    await s.waitForElement('button[aria-label="Remover imagem de fundo"]');
    await waitFor(
      async () =>
        s.execute(`const img = document.querySelector('img[alt="Imagem de fundo do relógio"]');
      return !!img && img.src.startsWith('blob:');`),
      { message: 'the clock picture from blob:' },
    );

    const jpg = join(pictures, 'relogio.jpg');
    writePicture(jpg);
    seam.answer(jpg);
    await click(s, 'button[aria-label="Trocar imagem de fundo"]');
    await waitForSetting(app, 'clockBackground', join(data, 'clock-bg.jpg'));
    assert.deepEqual(
      readdirSync(data).filter((f) => f.startsWith('clock-bg')),
      ['clock-bg.jpg'],
    );

    seam.answer(join(pictures, 'sumiu.png'));
    const errors = errorEvents(app).length;
    await click(s, 'button[aria-label="Trocar imagem de fundo"]');
    await waitFor(() => errorEvents(app).length > errors, { message: 'the failed save reported' });
    assert.equal(errorEvents(app).at(-1).source, 'settings.saveClockBackground');
    assert.equal(setting(app, 'clockBackground'), join(data, 'clock-bg.jpg'));
    assert.ok(existsSync(join(data, 'clock-bg.jpg')), 'the old picture kept');

    await click(s, 'button[aria-label="Remover imagem de fundo"]');
    await waitForSetting(app, 'clockBackground', '');
    assert.deepEqual(
      readdirSync(data).filter((f) => f.startsWith('clock-bg')),
      [],
    );
    await waitFor(async () => (await s.findAll('img[alt="Imagem de fundo do relógio"]')).length === 0, {
      message: 'no clock picture',
    });

    await click(s, '#clock-position');
    await pick(s, 'Topo Direita');
    await waitForSetting(app, 'clockPosition', 'top-right');
  });
});

test('C8 "Sistema": the two switches, the last sync, the build age and a silent update check', async (t) => {
  const home = homeWithSettings({ auto_sync_enabled: 'false' });
  await withApp(t, { home }, async (app) => {
    const s = app.session;
    await openSettings(app);
    await click(s, 'nav[aria-label="Seções de configuração"] button[aria-label="Sistema"]');

    const audio = await s.waitForElement('button[role="switch"][aria-label="Encerrar projeção ao fim do áudio"]');
    assert.equal(await audio.attribute('aria-checked'), 'true');
    await audio.click();
    await waitFor(async () => (await audio.attribute('aria-checked')) === 'false', { message: 'the switch off' });
    await waitForSetting(app, 'endProjectionOnAudioEnd', 'false');

    const auto = await s.find('button[role="switch"][aria-label="Permitir atualizações automáticas"]');
    assert.equal(await auto.attribute('aria-checked'), 'false');
    await auto.click();
    await waitForSetting(app, 'auto_sync_enabled', 'true');

    assert.equal(await (await s.waitForElement('[data-testid="last-sync"]')).text(), 'Nunca atualizado');
    const { value: buildTs } = await app.invoke('get_build_timestamp');
    const days = Math.max(0, Math.floor((Date.now() / 1000 - buildTs) / 86_400));
    assert.equal(
      await (await s.waitForElement('[data-testid="build-age"]')).text(),
      `Esta versão foi gerada há ${days} dias.`,
    );

    await click(s, byText('button', 'Verificar Agora'));
    await new Promise((r) => setTimeout(r, 1500));
    const page = await s.execute('return document.body.innerText;');
    assert.ok(!page.includes('Versão atualizada!'), 'no update result shown');
    assert.ok(!page.includes('Nova versão'), 'no update offered');
  });
});

test('C9 one Escape closes only the crash dialog over the support dialog; the next one the support dialog', async (t) => {
  const home = makeHome();
  mkdirSync(join(home, '.cantrela'));
  writeFileSync(
    join(home, '.cantrela', 'crash_report.json'),
    JSON.stringify({
      report_id: '3f2b8c1e-9a4d-4e6f-8b1a-2c3d4e5f6a7b',
      error_message: 'índice fora do intervalo',
      error_details: 'índice fora do intervalo at src/lib/setup.cpp:42:7',
      action_log: [],
      os_info: 'linux x86_64',
      timestamp: '2025-03-02T19:05:00.456+00:00',
      app_version: '0.3.1',
      phase: 'zarn-panic',
    }),
  );
  await withApp(t, { home }, async (app) => {
    const s = app.session;
    await s.waitForElement(byText('button', 'Louvor'));
    // The page starts online, so the report is offered at once. Offline, a new mount of the
    // main window's root asks for it again and holds it until the connection comes back.
    await s.waitForElement('[role="dialog"][aria-labelledby="crash-report-title"]');
    await goOffline(app);
    await s.execute("location.hash = '#/elsewhere';");
    await waitFor(async () => (await s.findAll('[role="dialog"]')).length === 0, { message: 'the root unmounted' });
    await s.execute("location.hash = '#/';");
    await s.waitForElement(byText('button', 'Louvor'));
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await s.findAll('[aria-labelledby="crash-report-title"]')).length, 0, 'offline: no crash dialog yet');
    await click(s, byText('button', 'Suporte'));
    await s.waitForElement(byText('p', 'Sem conexão com a internet'));

    await goOnline(app);
    await s.waitForElement('[role="dialog"][aria-labelledby="crash-report-title"]');
    const dialogs = () => s.findAll('[role="dialog"]');
    assert.equal((await dialogs()).length, 2);

    await s.pressKeys(Keys.ESCAPE);
    await waitFor(async () => (await s.findAll('[aria-labelledby="crash-report-title"]')).length === 0, {
      message: 'the crash dialog closed',
    });
    await waitFor(async () => (await app.invoke('check_crash_report')).value === null, {
      message: 'the report discarded',
    });
    assert.equal((await dialogs()).length, 1, 'the support dialog stays');
    await s.waitForElement(byText('p', 'Sem conexão com a internet'));

    await s.pressKeys(Keys.ESCAPE);
    await waitFor(async () => (await dialogs()).length === 0, { message: 'the support dialog closed' });
  });
});

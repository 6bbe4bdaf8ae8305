// The pages' window operations: their arguments are decoded as the commands' are, with the
// same texts for a bad one.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { listWindows, waitForWindow, withApp } from './lib/app.mjs';
import { waitFor } from './lib/webdriver.mjs';

const TITLE = 'Janela de teste';

test('pages place and size a window; a bad argument is answered with its key', async (t) => {
  await withApp(t, {}, async (app) => {
    await app.session.waitForElement('body');
    const call = (cmd, args) => app.invoke(cmd, args);
    const created = await call('plugin:webview|create_webview_window', {
      options: {
        label: 'teste',
        url: 'index.html',
        title: TITLE,
        x: 100,
        y: 100,
        width: 400,
        height: 300,
        decorations: false,
      },
    });
    assert.equal(created.error, undefined, created.error);
    await waitForWindow(TITLE, { pid: app.pid });

    assert.equal(
      (await call('plugin:window|set_size', { label: 'teste', value: { width: 500, height: 350 } })).error,
      undefined,
    );
    assert.equal(
      (await call('plugin:window|set_position', { label: 'teste', value: { x: 200, y: 150 } })).error,
      undefined,
    );
    await waitFor(
      () => {
        const w = listWindows({ pid: app.pid }).find((x) => x.title === TITLE);
        return w && w.x === 200 && w.y === 150 && w.width === 500 && w.height === 350;
      },
      { message: 'the window at 200,150 and 500 × 350' },
    );

    const cases = [
      [
        'plugin:window|set_size',
        { label: 'teste', value: '500x350' },
        'invalid args `value` for command `plugin:window|set_size`: invalid type: string "500x350", expected a map',
      ],
      [
        'plugin:window|set_position',
        { label: 'teste', value: { x: 1 } },
        'invalid args `y` for command `plugin:window|set_position`: command plugin:window|set_position missing required key y',
      ],
      [
        'plugin:window|set_fullscreen',
        { label: 'teste', value: 'sim' },
        'invalid args `value` for command `plugin:window|set_fullscreen`: invalid type: string "sim", expected a boolean',
      ],
      [
        'plugin:window|show',
        { label: 7 },
        'invalid args `label` for command `plugin:window|show`: invalid type: integer `7`, expected a string',
      ],
      [
        'plugin:webview|create_webview_window',
        { options: { label: 'a b', url: 'index.html' } },
        'invalid args `options` for command `plugin:webview|create_webview_window`: invalid window label a b',
      ],
    ];
    for (const [cmd, args, error] of cases) assert.equal((await call(cmd, args)).error, error, cmd);

    assert.equal((await call('plugin:window|destroy', { label: 'teste' })).error, undefined);
    await waitFor(() => !listWindows({ pid: app.pid }).some((w) => w.title === TITLE), { message: 'the window gone' });
  });
});

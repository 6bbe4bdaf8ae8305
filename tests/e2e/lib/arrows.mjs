// ArrowRight in the presenter, timed from the screen: from the key's arrival in the main page to
// the first drawing on DUMMY1, each move beside two bare WebKitGTK views painted on the processor
// (as the program's views are), from their message to their first drawing, in turn: one changing a
// line of small text, and one drawing a stanza as the projection does (the same text size and
// shadows, without the picture behind it).
import { execFileSync } from 'node:child_process';
import { listWindows } from './app.mjs';
import { startBare } from './bare.mjs';
import { watchDamage } from './damage.mjs';
import { presenterHome, projectionText, selectSong, waitShownAt } from './presenter.mjs';
import { waitForLibrary } from './library.mjs';
import { Keys, waitFor } from './webdriver.mjs';

// A song of `stanzas` stanzas, each named by its marker ("MARCA n FIM" as the screen shows it).
export function markedSong(stanzas) {
  const content = Array.from({ length: stanzas }, (_, i) => `Estrofe marca ${i + 1} fim\nSegunda linha da estrofe`);
  return { title: 'Muitas Estrofes', number: 1, collectionName: 'Avulsos', content: content.join('\n\n') };
}
export const marker = (n) => `MARCA ${n} FIM`;

// A bare view's window kept above the main window on DUMMY0 at x,y w×h, so that what it draws
// reaches the screen where it stands.
async function placeAbove(pid, x, y, width, height) {
  const win = await waitFor(() => listWindows({ pid }).find((w) => w.mapped), { message: 'the bare view mapped' });
  execFileSync('xdotool', ['windowsize', win.id, String(width), String(height)]);
  execFileSync('xdotool', ['windowmove', win.id, String(x), String(y)]);
  execFileSync('wmctrl', ['-i', '-r', win.id, '-b', 'add,above']);
  return waitFor(
    () =>
      listWindows({ pid }).find(
        (w) => w.mapped && w.x + w.width <= 1280 && w.y + w.height <= 720 && w.state.includes('ABOVE'),
      ),
    { message: 'the bare view placed' },
  );
}

// The song on DUMMY1 with F5 from the presenter (the first stanza shown), in a HOME made for it.
export function arrowsHome(moves) {
  return presenterHome([markedSong(moves + 1)]);
}

export async function projectFirstStanza(app) {
  const s = app.session;
  await waitForLibrary(app);
  await selectSong(app, 'Muitas Estrofes');
  await waitFor(async () => (await s.execute('return document.body.innerText;')).includes('DUMMY1'), {
    message: 'DUMMY1 chosen',
  });
  await s.pressKeys(Keys.F5);
  await waitShownAt(1280, 0, 1920, 1080);
  await waitFor(async () => (await projectionText(app))?.includes(marker(1)), { message: 'the first stanza' });
}

// `moves` ArrowRights from the first stanza, each after one message of each bare view: the time
// (ms) from the key to DUMMY1's first drawing, the bare views' from their message to their own
// (`anchor`: the line of text, `stanza`: the stanza), and the stanza the page held after each key
// (its text upper-cased, as drawn).
export async function arrowsOnScreen(app, moves) {
  const s = app.session;
  await s.execute(`window.__keys = [];
    window.addEventListener('keydown', (e) => {
      if (e.key === 'ArrowRight') window.__keys.push(performance.timeOrigin + performance.now());
    }, true);`);
  const bare = await startBare(1, 'soft');
  const bareStanza = await startBare(1, 'slide');
  const watches = [];
  try {
    const win = await placeAbove(bare.pid, 40, 10, 600, 160);
    const stanzaWin = await placeAbove(bareStanza.pid, 40, 240, 1200, 420);
    const dummy1 = await watchDamage(1280, 0, 1920, 1080);
    watches.push(dummy1);
    const bareView = await watchDamage(win.x, win.y, win.width, win.height);
    watches.push(bareView);
    const stanzaView = await watchDamage(stanzaWin.x, stanzaWin.y, stanzaWin.width, stanzaWin.height);
    watches.push(stanzaView);
    const program = [];
    const anchor = [];
    const stanza = [];
    const shown = [];
    for (let i = 0; i < moves; i++) {
      await bare.paint(i);
      anchor.push((await bareView.after(bare.sentAt(i), `the bare view's change ${i}`)) - bare.sentAt(i));
      await bareStanza.paint(i);
      stanza.push(
        (await stanzaView.after(bareStanza.sentAt(i), `the bare stanza's change ${i}`)) - bareStanza.sentAt(i),
      );
      await s.pressKeys(Keys.RIGHT);
      await waitFor(async () => (await projectionText(app))?.includes(marker(i + 2)), { message: marker(i + 2) });
      const [pressed] = await s.execute('return window.__keys.splice(0);');
      if (pressed === undefined) throw new Error(`key ${i + 1} never reached the main page`);
      program.push((await dummy1.after(pressed, `DUMMY1 changed after key ${i + 1}`)) - pressed);
      shown.push(await projectionText(app));
    }
    return { program, anchor, stanza, shown };
  } finally {
    for (const w of watches) await w.stop();
    bare.stop();
    bareStanza.stop();
  }
}

// The value at quantile `q` (0..1) of `values`, nearest rank.
export const at = (values, q) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil(q * values.length) - 1)];

// The open-file dialog's test seam under --automation: the file it answers from, and the options
// of each call as the program logs them.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { activateWindow, activeWindowTitle, listWindows, pressKeys, waitForWindow } from './desktop.mjs';
import { waitFor } from './webdriver.mjs';

export function privateDir(prefix) {
  return mkdtempSync(join(process.env.TMPDIR ?? tmpdir(), prefix));
}

// The file the dialog answers from (pass it as CANTRELA_TEST_DIALOG), rewritten before each call.
export function dialogSeam() {
  const file = join(privateDir('dialog-'), 'answer.json');
  writeFileSync(file, 'null');
  return { file, answer: (value) => writeFileSync(file, JSON.stringify(value)) };
}

// The options of every dialog call so far, oldest first.
export function dialogCalls(app) {
  return app
    .stdout()
    .split('\n')
    .filter((l) => l.startsWith('[dialog] open '))
    .map((l) => JSON.parse(l.slice('[dialog] open '.length)));
}

// Answers GTK's own open-file dialog of `app` with `path`, typed into its location field. Keys
// sent before the window manager has given the dialog the focus go elsewhere, so the dialog is
// focused first; the field may take a Return for its completion: Return is pressed until the
// chooser goes, and every few presses the whole path is typed again (a key lost on a busy
// machine leaves a path the chooser cannot open).
export async function chooseInRealDialog(app, path) {
  await waitForWindow('Abrir', { pid: app.pid });
  const typePath = async () => {
    await waitFor(
      () => {
        if (activeWindowTitle() === 'Abrir') return true;
        activateWindow('Abrir');
        return false;
      },
      { message: 'the chooser focused' },
    );
    pressKeys('ctrl+l');
    pressKeys('ctrl+a');
    execFileSync('xdotool', ['type', '--delay', '20', path]);
  };
  await typePath();
  let presses = 0;
  await waitFor(
    async () => {
      await sleep(400);
      if (!(await listWindows({ pid: app.pid })).some((w) => w.title === 'Abrir' && w.mapped)) return true;
      if (++presses % 5 === 0) await typePath();
      pressKeys('Return');
      return false;
    },
    { message: 'the chooser answered' },
  );
}

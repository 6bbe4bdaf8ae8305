// The open-file dialog's test seam under --automation: the file it answers from, and the options
// of each call as the program logs them.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { listWindows, pressKeys, waitForWindow } from './desktop.mjs';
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
  return app.stdout().split('\n').filter((l) => l.startsWith('[dialog] open '))
    .map((l) => JSON.parse(l.slice('[dialog] open '.length)));
}

// Answers GTK's own open-file dialog of `app` with `path`, typed into its location field. The
// field may first take a Return for its completion: Return is pressed until the chooser goes.
export async function chooseInRealDialog(app, path) {
  await waitForWindow('Abrir', { pid: app.pid });
  pressKeys('ctrl+l');
  execFileSync('xdotool', ['type', '--delay', '20', path]);
  await waitFor(async () => {
    await sleep(400);
    if (!(await listWindows({ pid: app.pid })).some((w) => w.title === 'Abrir' && w.mapped)) return true;
    pressKeys('Return');
    return false;
  }, { message: 'the chooser answered' });
}

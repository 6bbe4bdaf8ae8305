// The open-file dialog's test seam under --automation: the file it answers from, and the options
// of each call as the program logs them.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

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

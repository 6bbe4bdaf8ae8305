// The program's output sent to a file, as a service manager or a desktop launcher keeps it: each
// line is in the file as soon as it is written, so a program stopped at any moment leaves
// every line it wrote.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, closeSync, mkdtempSync, openSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { appBinary, makeHome } from './lib/app.mjs';
import { STATE_LIMIT_MS } from './lib/webdriver.mjs';

function privateDir(prefix) {
  const dir = mkdtempSync(join(process.env.TMPDIR ?? '/tmp', prefix));
  chmodSync(dir, 0o700);
  return dir;
}

// Starts the program as from a desktop (no automation), stdout and stderr in files.
function startToFiles(t) {
  const home = makeHome();
  const dir = privateDir('logs-');
  const out = openSync(join(dir, 'stdout.log'), 'w');
  const err = openSync(join(dir, 'stderr.log'), 'w');
  const child = spawn(appBinary(), [], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_RUNTIME_DIR: privateDir('runtime-'),
    },
    stdio: ['ignore', out, err],
  });
  closeSync(out);
  closeSync(err);
  const exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));
  t.after(async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
  });
  return {
    home,
    child,
    exited,
    stdout: () => readFileSync(join(dir, 'stdout.log'), 'utf8'),
    stderr: () => readFileSync(join(dir, 'stderr.log'), 'utf8'),
  };
}

// Polls the file closely: the moment a line shows is the moment the program wrote it.
async function waitForLine(read, prefix, timeout = STATE_LIMIT_MS) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    const text = read();
    if (text.split('\n').some((l) => l.startsWith(prefix))) return text;
    await sleep(2);
  }
  throw new Error(`no line starting with ${prefix} within ${timeout} ms; the file holds:\n${read()}`);
}

// The main window is fitted below the monitor's 720 px, so that its title bar stays on screen.
function assertSetupLine(line, text) {
  const m = /^\[setup\] Tela: 1280x720 \(scale 1\.00\) → Janela: 1200x(\d+)$/.exec(line);
  assert.ok(m && Number(m[1]) < 720, text);
}

function expectedStart(home) {
  const db = join(home, '.cantrela', 'chorel.db');
  return [
    `[db] Seed path: "${join(dirname(appBinary()), 'resources', 'chorel.db')}"`,
    `[db] Banco seed copiado para "${db}"`,
    `[db] Banco de dados em: "${db}"`,
    '[migrations] Versão atual do schema: 8',
  ];
}

test('E10 stopped right after the schema line, the log file holds every line so far', async (t) => {
  const app = startToFiles(t);
  const seen = await waitForLine(app.stdout, '[migrations] Versão atual do schema');
  app.child.kill('SIGTERM');
  const status = await app.exited;
  assert.ok(status.signal === 'SIGTERM' || status.code !== null, JSON.stringify(status));

  const text = app.stdout();
  assert.ok(text.startsWith(seen), 'nothing shown before the stop is lost');
  assert.ok(text.endsWith('\n'), 'whole lines only');
  const lines = text.split('\n').slice(0, -1);
  assert.deepEqual(lines.slice(0, 4), expectedStart(app.home), text);
  // Whatever came after the stop signal follows in the order of a full start.
  if (lines.length > 4) assertSetupLine(lines[4], text);
});

test('E10 stopped once the window is sized, the log file holds the start in order', async (t) => {
  const app = startToFiles(t);
  const seen = await waitForLine(app.stdout, '[setup] Tela: ');
  app.child.kill('SIGTERM');
  await app.exited;

  const text = app.stdout();
  assert.ok(text.startsWith(seen), 'nothing shown before the stop is lost');
  const lines = text.split('\n');
  assert.deepEqual(lines.slice(0, 4), expectedStart(app.home), text);
  assertSetupLine(lines[4], text);
});

// The program started as from a desktop menu: no WebDriver, no --automation, its standard
// output and standard error in files of their own, in a private runtime folder (so it is its
// own single instance).
import { spawn } from 'node:child_process';
import { chmodSync, closeSync, mkdtempSync, openSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { appBinary } from './app.mjs';

function privateDir(prefix) {
  const dir = mkdtempSync(join(process.env.TMPDIR ?? '/tmp', prefix));
  chmodSync(dir, 0o700);
  return dir;
}

// → { pid, stdout(), stderr(), exited (a promise of { code, signal }), running(), stop() }
export function spawnPlain(home, { env = {}, args = [] } = {}) {
  const dir = privateDir('plain-');
  const out = openSync(join(dir, 'stdout.log'), 'a');
  const err = openSync(join(dir, 'stderr.log'), 'a');
  const child = spawn(appBinary(), args, {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_RUNTIME_DIR: privateDir('runtime-'),
      ...env,
    },
    stdio: ['ignore', out, err],
  });
  closeSync(out);
  closeSync(err);
  let status = null;
  const exited = new Promise((done) =>
    child.on('exit', (code, signal) => {
      status = { code, signal };
      done(status);
    }),
  );
  return {
    pid: child.pid,
    exited,
    running: () => status === null,
    stdout: () => readFileSync(join(dir, 'stdout.log'), 'utf8'),
    stderr: () => readFileSync(join(dir, 'stderr.log'), 'utf8'),
    async stop() {
      if (status === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

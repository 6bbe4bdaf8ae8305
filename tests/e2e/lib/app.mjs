// Starts the real app under WebKitWebDriver with a temporary HOME and a
// chosen environment, and gives a scenario everything it needs around it:
// the WebDriver session, the app's output, its database, screenshots.
//
// How the app's output is kept: the driver starts the "binary" named in the
// session capabilities with the driver's own environment. We name a small
// wrapper (app-wrapper.mjs) that starts the real binary with stdout and
// stderr in files of our own, and records the app's pid and exit status.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import {
  chmodSync,
  closeSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { Session, waitFor } from './webdriver.mjs';
import * as desktop from './desktop.mjs';

export { desktop };
export * from './desktop.mjs';

const LIB = dirname(fileURLToPath(import.meta.url));
export const ARTIFACTS = process.env.CANTRELA_E2E_ARTIFACTS ?? resolve(LIB, '..', 'artifacts');

// ---- process-wide clean-up ---------------------------------------------------
// Everything a test file starts is ended by pid when its process exits, even
// if a test forgot stop(); run-e2e.sh ends whatever is left after that.
const livePids = new Set();
let scratchRoot;

process.on('exit', () => {
  for (const pid of livePids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      /* already gone */
    }
  }
  if (scratchRoot) rmSync(scratchRoot, { recursive: true, force: true });
});

function scratch(prefix) {
  scratchRoot ??= mkdtempSync(join(tmpdir(), 'cantrela-scenario-'));
  return mkdtempSync(join(scratchRoot, prefix));
}

// A fresh, empty HOME (0700). Removed when the test file's process ends.
export function makeHome() {
  const home = scratch('home-');
  chmodSync(home, 0o700);
  return home;
}

export async function freePort() {
  const server = createServer();
  await new Promise((ok, fail) => server.listen(0, '127.0.0.1', ok).on('error', fail));
  const { port } = server.address();
  await new Promise((ok) => server.close(ok));
  return port;
}

function alive(pid) {
  try {
    // A zombie has ended: nobody may reap it here.
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) [ZX]/s.test(stat);
  } catch {
    return false;
  }
}

// Pids of the processes below `pid` (the app's WebKit processes).
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      /* ended meanwhile */
    }
  }
  const out = [];
  const queue = [pid];
  while (queue.length) {
    for (const child of children.get(queue.shift()) ?? []) {
      out.push(child);
      queue.push(child);
    }
  }
  return out;
}

async function endProcess(pid, { grace = 3000 } = {}) {
  if (!pid || !alive(pid)) return;
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    return;
  }
  const deadline = Date.now() + grace;
  while (alive(pid) && Date.now() < deadline) await sleep(50);
  if (alive(pid)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      /* gone */
    }
    while (alive(pid)) await sleep(20);
  }
}

function withTimeout(promise, ms) {
  // An unref'd timer: a settled race must not keep the process alive.
  return Promise.race([
    promise,
    sleep(ms, undefined, { ref: false }).then(() => {
      throw new Error(`no answer in ${ms} ms`);
    }),
  ]);
}

function readText(file) {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

function tail(text, lines) {
  return text
    .split('\n')
    .slice(-lines - 1)
    .join('\n');
}

// The environment of the app: ours (DISPLAY, CANTRELA_*, XDG_RUNTIME_DIR from
// run-e2e.sh), then HOME and the XDG folders inside it, then `env` (a value
// of undefined or null removes that variable).
function appEnvironment(home, env) {
  const out = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local', 'state'),
  };
  delete out.NODE_TEST_CONTEXT;
  for (const [k, v] of Object.entries(env)) {
    if (v === undefined || v === null) delete out[k];
    else out[k] = String(v);
  }
  return out;
}

export function appBinary() {
  const app = process.env.CANTRELA_APP;
  if (!app) throw new Error('CANTRELA_APP is not set (run the scenarios through tests/e2e/run-e2e.sh)');
  return app;
}

async function startDriver(env, dir) {
  const log = join(dir, 'driver.log');
  let lastError;
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const fd = openSync(log, 'a');
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', fd, fd] });
    closeSync(fd);
    driver.unref();
    livePids.add(driver.pid);
    let exited = false;
    driver.on('exit', () => {
      exited = true;
      livePids.delete(driver.pid);
    });
    const base = `http://127.0.0.1:${port}`;
    try {
      await waitFor(
        async () => {
          if (exited) throw new Error('WebKitWebDriver ended');
          const res = await fetch(`${base}/status`, { signal: AbortSignal.timeout(1000) });
          return (await res.json())?.value?.ready;
        },
        { interval: 50, message: 'WebKitWebDriver to answer' },
      );
      return { driver, base };
    } catch (e) {
      lastError = e;
      await endProcess(driver.pid);
    }
  }
  throw new Error(`WebKitWebDriver did not start: ${lastError?.message}\n${tail(readText(log), 20)}`);
}

// Starts the app. Options:
//   home  HOME for the app (default: a fresh empty folder)
//   env   extra environment, e.g. { CANTRELA_CATALOGUE_URL: fake.url }
//   args  extra arguments after --automation
//   app   binary (default: $CANTRELA_APP)
export async function startApp({ home, env = {}, args = [], app = appBinary() } = {}) {
  if (!existsSync(app)) throw new Error(`app binary not found: ${app} (build it first, or set CANTRELA_APP)`);
  home ??= makeHome();
  const dir = scratch('app-');
  const launcher = join(dir, 'launch.sh');
  const q = (s) => `'${String(s).replaceAll("'", "'\\''")}'`;
  writeFileSync(
    launcher,
    `#!/bin/sh\nexec ${q(process.execPath)} ${q(join(LIB, 'app-wrapper.mjs'))} ${q(dir)} ${q(app)} "$@"\n`,
  );
  chmodSync(launcher, 0o755);

  const appEnv = appEnvironment(home, env);
  const { driver, base } = await startDriver(appEnv, dir);
  const instance = new App({ home, env: appEnv, dir, driver, args });
  // The driver keeps waiting for an app that ended at start-up: stop waiting then.
  const gaveUp = new AbortController();
  const watch = setInterval(() => {
    const status = instance.exitStatus();
    if (status) gaveUp.abort(new Error(`the app ended during start-up (${JSON.stringify(status)})`));
  }, 100);
  try {
    instance.session = await Session.create(
      base,
      {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: launcher, args: ['--automation', ...args] } },
      },
      { signal: gaveUp.signal },
    );
    instance.pid = Number(readText(join(dir, 'app.pid'))) || undefined;
    if (instance.pid) livePids.add(instance.pid);
  } catch (e) {
    instance.pid ??= Number(readText(join(dir, 'app.pid'))) || undefined;
    const logs = instance.describeLogs();
    await instance.stop();
    throw new Error(`the app did not start under WebDriver: ${gaveUp.signal.reason?.message ?? e.message}\n${logs}`, {
      cause: e,
    });
  } finally {
    clearInterval(watch);
  }
  return instance;
}

export class App {
  constructor({ home, env, dir, driver, args }) {
    this.home = home; // the app's HOME
    this.env = env; // its whole environment
    this.args = args;
    this.dir = dir; // logs, pid and exit status
    this.driver = driver;
    this.session = undefined;
    this.pid = undefined; // the app's own pid
    this.stopped = false;
  }

  get stdoutFile() {
    return join(this.dir, 'stdout.log');
  }
  get stderrFile() {
    return join(this.dir, 'stderr.log');
  }

  // The app's output so far.
  stdout() {
    return readText(this.stdoutFile);
  }
  stderr() {
    return readText(this.stderrFile);
  }

  // Waits until a line of stdout, stderr or both ('all') matches and returns it.
  waitForOutput(pattern, { stream = 'all', timeout } = {}) {
    const re = typeof pattern === 'string' ? null : pattern;
    return waitFor(
      () => {
        const text =
          stream === 'stdout'
            ? this.stdout()
            : stream === 'stderr'
              ? this.stderr()
              : `${this.stdout()}\n${this.stderr()}`;
        return text.split('\n').find((l) => (re ? re.test(l) : l.includes(pattern)));
      },
      { timeout, message: `app ${stream} line matching ${pattern}` },
    );
  }

  running() {
    return Boolean(this.pid) && !this.exitStatus() && alive(this.pid);
  }

  // { code, signal } once the app has ended, else null.
  exitStatus() {
    const text = readText(join(this.dir, 'exit-status'));
    return text ? JSON.parse(text) : null;
  }

  waitForExit({ timeout } = {}) {
    return waitFor(() => this.exitStatus(), { timeout, message: 'the app to end' });
  }

  // Sends a command over the page bridge; resolves to { value } or { error }.
  invoke(cmd, args = {}) {
    return this.session.evaluate('window.webkit.messageHandlers.ipc.postMessage(arguments[0])', { cmd, args });
  }

  // Top-level windows of this app (see desktop.listWindows).
  windows() {
    return desktop.listWindows({ pid: this.pid });
  }

  // Rows of a query on ~/.cantrela/chorel.db in this app's HOME.
  db(sql) {
    return queryDb(this.home, sql);
  }

  describeLogs(lines = 40) {
    const section = (name, text) =>
      text.trim() ? `---- ${name} (last ${lines} lines) ----\n${tail(text, lines)}\n` : '';
    return (
      section('app stdout', this.stdout()) +
      section('app stderr', this.stderr()) +
      section('WebKitWebDriver', readText(join(this.dir, 'driver.log')))
    );
  }

  // Ends the session, the app and the driver (each by pid). The app's WebKit
  // processes are given time to finish on their own (they may still be
  // writing the page's storage, which the next start in this HOME reads).
  // Safe to call twice.
  async stop() {
    if (this.stopped) return;
    this.stopped = true;
    const family = this.pid ? descendants(this.pid) : [];
    if (this.session) {
      try {
        await withTimeout(this.session.delete(), 10_000);
      } catch {
        /* app may be gone already */
      }
    }
    if (this.pid) {
      await waitFor(() => !this.running(), { timeout: 3000, interval: 50 }).catch(() => {});
      if (!this.exitStatus()) await endProcess(this.pid);
      livePids.delete(this.pid);
    }
    await waitFor(() => !family.some(alive), { timeout: 5000, interval: 50 }).catch(() => {});
    for (const pid of family) await endProcess(pid, { grace: 1000 });
    if (this.driver) {
      const reaped =
        this.driver.exitCode !== null || this.driver.signalCode !== null
          ? Promise.resolve()
          : new Promise((ok) => this.driver.once('exit', ok));
      this.driver.ref(); // keep this process alive until the driver is reaped
      await endProcess(this.driver.pid);
      await withTimeout(reaped, 5000).catch(() => {});
      livePids.delete(this.driver.pid);
    }
  }
}

function safeName(name) {
  return (
    String(name)
      .replace(/[^\p{L}\p{N}._-]+/gu, '_')
      .slice(0, 120) || 'unnamed'
  );
}

// Saves what a person would need to see why a test failed:
// artifacts/<name>.png (the page), <name>.root.png (the whole screen), the
// app's logs and its database; prints the end of the logs too, since CI
// keeps only the output.
export async function saveFailureArtifacts(name, app) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const base = join(ARTIFACTS, safeName(name));
  const notes = [];
  if (app?.session) {
    try {
      await withTimeout(app.session.screenshot(`${base}.png`), 10_000);
    } catch (e) {
      notes.push(`page screenshot: ${e.message}`);
    }
  }
  try {
    desktop.rootScreenshot(`${base}.root.png`);
  } catch (e) {
    notes.push(`screen screenshot: ${e.message}`);
  }
  if (app) {
    const copies = [
      [app.stdoutFile, 'stdout.log'],
      [app.stderrFile, 'stderr.log'],
      [dbPath(app.home), 'chorel.db'],
      [`${dbPath(app.home)}-wal`, 'chorel.db-wal'],
    ];
    for (const [file, to] of copies) {
      rmSync(`${base}.${to}`, { force: true }); // none left from an earlier failure
      try {
        copyFileSync(file, `${base}.${to}`);
      } catch {
        /* not there */
      }
    }
    process.stderr.write(`[${name}] artifacts in ${base}.*\n${app.describeLogs()}`);
  }
  if (notes.length) process.stderr.write(`[${name}] ${notes.join('; ')}\n`);
}

// Runs body(); if it throws, keeps screenshots and logs under the name, then rethrows.
export async function captureOnFailure(name, app, body) {
  try {
    return await body();
  } catch (e) {
    await saveFailureArtifacts(name, typeof app === 'function' ? app() : app);
    throw e;
  }
}

// The usual scenario shape: starts the app with `options`, runs body(app)
// with artifacts kept on failure (named after the test), always stops it.
export async function withApp(t, options, body) {
  const app = await startApp(options);
  try {
    return await captureOnFailure(t.name, app, () => body(app));
  } finally {
    await app.stop();
  }
}

// Runs the app binary directly, without WebDriver (e.g. a second instance),
// with the same environment as `app` unless `env` says otherwise.
export function runApp(args = [], { app, env = {}, timeout = 60_000 } = {}) {
  const base = app ? app.env : appEnvironment(makeHome(), {});
  const r = spawnSync(appBinary(), args, {
    env: { ...base, ...env },
    encoding: 'utf8',
    timeout,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  if (r.error) throw r.error;
  return { code: r.status, signal: r.signal, stdout: r.stdout, stderr: r.stderr };
}

// ---- the app's database --------------------------------------------------------

export function dbPath(home) {
  return join(home, '.cantrela', 'chorel.db');
}

// Runs SQL on the database in `home` with the sqlite3 tool; returns the rows
// of the last statement as objects. Never creates a missing database.
export function queryDb(home, sql) {
  const file = dbPath(home);
  if (!existsSync(file)) throw new Error(`no database at ${file}`);
  const out = execFileSync('sqlite3', ['-json', '-bail', '-cmd', '.timeout 5000', file, sql], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
    timeout: 30_000,
  });
  return out.trim() ? JSON.parse(out) : [];
}

// A value written as an SQL literal.
export function sqlValue(v) {
  if (v === null || v === undefined) return 'NULL';
  if (typeof v === 'number' || typeof v === 'bigint') return String(v);
  if (typeof v === 'boolean') return v ? '1' : '0';
  return `'${String(v).replaceAll("'", "''")}'`;
}

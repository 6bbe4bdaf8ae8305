// Starts cantrela-fake-server (tests/support) and scripts it over its JSON
// control routes. One instance can play several services: routes are per path.
//
//   const fake = await startFake();
//   t.after(() => fake.stop());
//   await fake.route({ method: 'GET', path: '/public/chorels', json: [...] });
//   ... start the app with { env: { CANTRELA_CATALOGUE_URL: fake.url } } ...
//   const [req] = await fake.waitForRequests({ path: '/public/chorels' });
//
// Route fields: method ('GET' default, '*' any), path (exact; with '?' the
// whole target) or prefix; then either reply fields or replies: [ {...}, ... ]
// answered in turn (the last repeats). Reply fields: status, body, bodyBase64,
// json, headers, delayMs, never, close, bytesPerSecond, stallAfterBytes,
// ranges, file. Recorded requests: { method, target, path, query, headers
// (lower-case names), headerList, body, bodyBase64, atMs }.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { waitFor } from './webdriver.mjs';

export function fakeServerBinary() {
  const bin = process.env.CANTRELA_FAKE_SERVER;
  if (!bin) throw new Error('CANTRELA_FAKE_SERVER is not set (run the scenarios through tests/e2e/run-e2e.sh)');
  if (!existsSync(bin))
    throw new Error(`fake server not built: ${bin} (build the project first, or set CANTRELA_FAKE_SERVER)`);
  return bin;
}

// port: a fixed port (e.g. one compiled into the test build); default any free one.
export async function startFake({ port } = {}) {
  const args = ['--exit-with-stdin'];
  if (port !== undefined) args.push(`--port=${port}`);
  // Its standard input is our pipe: when this process ends, the server ends too.
  const child = spawn(fakeServerBinary(), args, { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (d) => {
    stderr += d;
  });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error('no "listening on" line within 60 s')), 60_000);
    const fail = (e) => {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`cantrela-fake-server did not start: ${e.message}${stderr ? `\n${stderr}` : ''}`));
    };
    child.on('error', fail);
    child.on('exit', (code) => fail(new Error(`it ended with status ${code}`)));
    child.stdout.setEncoding('utf8').on('data', (d) => {
      out += d;
      const m = /^listening on (http:\/\/127\.0\.0\.1:(\d+))\n/.exec(out);
      if (m) {
        clearTimeout(timer);
        child.removeAllListeners('exit');
        resolve(m[1]);
      }
    });
  });
  // A forgotten stop() must not keep the test process alive.
  child.unref();
  for (const s of [child.stdin, child.stdout, child.stderr]) s.unref?.();
  return new FakeService(child, url);
}

function matches(filter, req) {
  if (typeof filter === 'function') return filter(req);
  return (
    (!filter.method || req.method === filter.method) &&
    (!filter.path || req.path === filter.path) &&
    (!filter.prefix || req.path.startsWith(filter.prefix))
  );
}

export class FakeService {
  constructor(child, url) {
    this.child = child;
    this.url = url; // "http://127.0.0.1:<port>"
    this.port = Number(new URL(url).port);
  }

  async #control(method, path, body) {
    const res = await fetch(`${this.url}/__control/${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60_000),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`fake server refused ${method} ${path}: ${json.error ?? res.status}`);
    return json;
  }

  // Adds (or replaces) a route; see the top of this file for the fields.
  async route(fields) {
    await this.#control('POST', 'route', fields);
    return this;
  }

  // Recorded requests, oldest first; filter: { method, path, prefix } or a function.
  async requests(filter = {}) {
    const all = await this.#control('GET', 'requests');
    return all.filter((r) => matches(filter, r));
  }

  // Waits until at least `count` recorded requests match and returns them.
  waitForRequests(filter = {}, { count = 1, timeout } = {}) {
    return waitFor(
      async () => {
        const list = await this.requests(filter);
        return list.length >= count ? list : null;
      },
      {
        timeout,
        interval: 50,
        message: `${count} request(s) to the fake server matching ${typeof filter === 'function' ? filter : JSON.stringify(filter)}`,
      },
    );
  }

  async clearRequests() {
    await this.#control('DELETE', 'requests');
  }

  // Forgets all routes and requests.
  async reset() {
    await this.#control('POST', 'reset');
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const exited = new Promise((ok) => this.child.once('exit', ok));
    this.child.ref(); // keep this process alive until it has ended
    this.child.kill('SIGTERM');
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 3000);
    await exited;
    clearTimeout(timer);
  }
}

// The JSON body of a recorded request.
export function jsonBody(req) {
  return JSON.parse(req.body);
}

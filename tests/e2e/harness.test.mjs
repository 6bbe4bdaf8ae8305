// The harness itself, without the app: the display, the desktop helpers and
// the fake server as scenarios use them.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  activeWindowTitle,
  captureOnFailure,
  closeWindow,
  dbPath,
  listWindows,
  makeHome,
  monitors,
  queryDb,
  rootScreenshot,
  sqlValue,
  waitForWindow,
} from './lib/app.mjs';
import { startFake, jsonBody } from './lib/fake.mjs';
import { waitFor } from './lib/webdriver.mjs';

test('the display has two monitors side by side and a window manager', () => {
  assert.deepEqual(monitors(), [
    { index: 0, primary: true, name: 'DUMMY0', width: 1280, height: 720, x: 0, y: 0 },
    { index: 1, primary: false, name: 'DUMMY1', width: 1920, height: 1080, x: 1280, y: 0 },
  ]);
  // The state an app reads without probing (GDK does that) must agree.
  const current = execFileSync('xrandr', ['--current'], { encoding: 'utf8' });
  assert.match(current, /^DUMMY0 connected primary 1280x720\+0\+0 /m);
  assert.match(current, /^DUMMY1 connected 1920x1080\+1280\+0 /m);
  assert.match(execFileSync('wmctrl', ['-m'], { encoding: 'utf8' }), /^Name: Openbox$/m);
});

test('every service address is local and the runtime folder is private', () => {
  for (const name of [
    'CANTRELA_CATALOGUE_URL',
    'CANTRELA_WEBHOOK_URL',
    'CANTRELA_CONNECTIVITY_URL',
    'CANTRELA_SITE_URL',
  ]) {
    assert.match(process.env[name] ?? '', /^http:\/\/127\.0\.0\.1:\d+$/, name);
  }
  assert.match(process.env.CANTRELA_CATALOGUE_KEY ?? '', /^[A-Za-z0-9]{32}$/);
  for (const name of ['http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY']) {
    assert.equal(process.env[name], process.env.CANTRELA_WEBHOOK_URL, name);
  }
  assert.equal(process.env.no_proxy, '127.0.0.1,localhost');
  assert.equal(process.env.GIO_USE_PROXY_RESOLVER, 'libproxy');
  const runtime = statSync(process.env.XDG_RUNTIME_DIR);
  assert.ok(runtime.isDirectory());
  assert.equal(runtime.mode & 0o777, 0o700);
  assert.equal(runtime.uid, process.getuid());
});

test('desktop helpers see, focus and close a window', async (t) => {
  const title = 'Harness probe'; // xmessage sets neither a UTF-8 title nor _NET_WM_PID
  const probe = spawn('xmessage', ['-title', title, '-geometry', '+1500+200', 'probe'], { stdio: 'ignore' });
  const ended = new Promise((ok) => probe.on('exit', ok));
  t.after(() => probe.kill('SIGKILL'));

  await captureOnFailure(t.name, null, async () => {
    const win = await waitForWindow(title);
    assert.ok(win.mapped);
    // Placed on the second monitor, as asked.
    assert.ok(win.x >= 1280 && win.x < 3200, `x=${win.x}`);
    await waitFor(() => activeWindowTitle() === title, { message: 'the probe to have the focus' });

    const shot = join(mkdtempSync(join(tmpdir(), 'shot-')), 'root.png');
    rootScreenshot(shot);
    // PNG signature and IHDR size: the whole 3200×1080 screen.
    const png = readFileSync(shot);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [3200, 1080]);

    closeWindow(title);
    await ended;
    assert.equal(
      listWindows().find((w) => w.title === title),
      undefined,
    );
  });
});

test('database helper reads the app database in a HOME and never creates one', () => {
  const home = makeHome();
  assert.throws(() => queryDb(home, 'SELECT 1'), /no database/);
  assert.equal(existsSync(dbPath(home)), false);

  mkdirSync(join(home, '.cantrela'));
  execFileSync('sqlite3', [dbPath(home), 'CREATE TABLE songs (id INTEGER PRIMARY KEY, title TEXT, key TEXT)']);
  queryDb(
    home,
    `INSERT INTO songs (title, key) VALUES (${sqlValue("Ó Deus, que é o Senhor d'Israel")}, ${sqlValue(null)})`,
  );
  assert.deepEqual(queryDb(home, 'SELECT id, title, key FROM songs'), [
    { id: 1, title: "Ó Deus, que é o Senhor d'Israel", key: null },
  ]);
  assert.deepEqual(queryDb(home, 'SELECT * FROM songs WHERE id = 2'), []);
});

test('the fake server answers as scripted and records requests', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  assert.match(fake.url, /^http:\/\/127\.0\.0\.1:\d+$/);

  await fake.route({
    method: 'GET',
    path: '/public/chorels',
    replies: [{ status: 503 }, { json: [{ id: 1, title: 'Grande é o Senhor' }], headers: { 'X-Total': '1' } }],
  });
  const first = await fetch(`${fake.url}/public/chorels?since=0`, { headers: { 'x-api-key': 'k' } });
  assert.equal(first.status, 503);
  assert.equal(first.statusText, 'Service Unavailable');
  const second = await fetch(`${fake.url}/public/chorels`);
  assert.equal(second.headers.get('x-total'), '1');
  assert.deepEqual(await second.json(), [{ id: 1, title: 'Grande é o Senhor' }]);

  await fake.route({ method: 'POST', path: '/webhook/feedback', status: 201, delayMs: 300 });
  const started = Date.now();
  const posted = await fetch(`${fake.url}/webhook/feedback`, {
    method: 'POST',
    body: JSON.stringify({ texto: 'olá' }),
  });
  assert.equal(posted.status, 201);
  assert.ok(Date.now() - started >= 300);

  const requests = await fake.requests();
  assert.deepEqual(
    requests.map((r) => `${r.method} ${r.target}`),
    ['GET /public/chorels?since=0', 'GET /public/chorels', 'POST /webhook/feedback'],
  );
  assert.equal(requests[0].query, 'since=0');
  assert.equal(requests[0].headers['x-api-key'], 'k');
  assert.deepEqual(jsonBody(requests[2]), { texto: 'olá' });

  await assert.rejects(fake.route({ path: '/x', statsu: 500 }), /unknown reply field "statsu"/);
});

test('the fake server serves ranges, drops and stalls', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  const dir = mkdtempSync(join(tmpdir(), 'fake-'));
  const audio = Buffer.from(Array.from({ length: 5000 }, (_, i) => i % 251));
  writeFileSync(join(dir, 'song.mp3'), audio);

  await fake.route({ prefix: '/audio/', file: join(dir, 'song.mp3') });
  await fake.route({ method: 'HEAD', path: '/ping', close: true });
  await fake.route({ path: '/stall', body: 'x'.repeat(1000), stallAfterBytes: 10 });

  const slice = await fetch(`${fake.url}/audio/1.mp3`, { headers: { Range: 'bytes=100-199' } });
  assert.equal(slice.status, 206);
  assert.equal(slice.headers.get('content-range'), 'bytes 100-199/5000');
  assert.deepEqual(Buffer.from(await slice.arrayBuffer()), audio.subarray(100, 200));
  const beyond = await fetch(`${fake.url}/audio/1.mp3`, { headers: { Range: 'bytes=5000-' } });
  assert.equal(beyond.status, 416);

  await assert.rejects(fetch(`${fake.url}/ping`, { method: 'HEAD' }));

  const stalled = await fetch(`${fake.url}/stall`, { signal: AbortSignal.timeout(500) });
  assert.equal(stalled.headers.get('content-length'), '1000');
  await assert.rejects(stalled.text(), /abort|timeout/i);

  await fake.reset();
  assert.equal((await fetch(`${fake.url}/audio/1.mp3`)).status, 404);
});

// The launcher against the built app: it starts with the scenario's HOME and
// environment, the page bridge answers through WebDriver, its window is on
// the desktop, and stop() leaves nothing running.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startApp, captureOnFailure, makeHome, withApp } from './lib/app.mjs';
import { startFake } from './lib/fake.mjs';
import { waitFor } from './lib/webdriver.mjs';

function environOf(pid) {
  return Object.fromEntries(
    readFileSync(`/proc/${pid}/environ`, 'utf8')
      .split('\0')
      .filter(Boolean)
      .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]),
  );
}

function alive(pid) {
  try {
    return !/^\d+ \(.*\) [ZX]/s.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

test('the app runs with the scenario HOME and environment, under WebDriver', async (t) => {
  const home = makeHome();
  const app = await startApp({ home, env: { CANTRELA_CATALOGUE_URL: 'http://127.0.0.1:9/x', LANGUAGE: null } });
  t.after(() => app.stop());

  await captureOnFailure(t.name, app, async () => {
    assert.equal(app.home, home);
    const env = environOf(app.pid);
    assert.equal(env.HOME, home);
    assert.equal(env.CANTRELA_CATALOGUE_URL, 'http://127.0.0.1:9/x');
    assert.equal(env.XDG_RUNTIME_DIR, process.env.XDG_RUNTIME_DIR);
    assert.equal(env.DISPLAY, process.env.DISPLAY);
    assert.equal(env.LANGUAGE, undefined);
    assert.equal(readFileSync(`/proc/${app.pid}/cmdline`, 'utf8').split('\0')[1], '--automation');

    await app.session.navigate('app://localhost/index.html');
    assert.equal(await app.session.currentUrl(), 'app://localhost/index.html');
    // An unknown command travels to the native side and comes back as a rejection. A busy start
    // may still replace the page under the first call, which then is asked again.
    const reply = await waitFor(() => app.invoke('no-such-command', {}), { message: 'a reply from the bridge' });
    assert.equal(typeof reply.error, 'string');
    assert.ok(reply.error.length > 0);

    const [win] = await waitFor(() => app.windows().filter((w) => w.mapped), { message: 'a mapped window of the app' });
    assert.ok(win.width > 0 && win.height > 0);
    assert.ok(win.x >= 0 && win.x + win.width <= 3200, JSON.stringify(win));
    const png = await app.session.screenshot();
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
  });

  const { pid } = app;
  const driverPid = app.driver.pid;
  await app.stop();
  assert.ok(!alive(pid), 'the app ended');
  assert.ok(!alive(driverPid), 'the driver ended');
  assert.ok(app.exitStatus(), 'its exit status was recorded');
});

test('what a page loads from elsewhere goes to the proxy the run names', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  // The run sets these to a closed local port; here they name the fake, to see the requests arrive.
  const env = { http_proxy: fake.url, https_proxy: fake.url, HTTP_PROXY: fake.url, HTTPS_PROXY: fake.url };
  await withApp(t, { env }, async () => {
    const tunnels = await fake.waitForRequests({ method: 'CONNECT' });
    assert.ok(
      tunnels.every((r) => /:443$/.test(r.target)),
      JSON.stringify(tunnels.map((r) => r.target)),
    );
  });
});

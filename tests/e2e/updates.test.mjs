// Updates as the operator meets them: a newer release offered by the banner, downloaded,
// verified and installed over the program's own file, then the program started again; a bad
// signature, a failing release host, and no checks while offline or in a build without a host.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { appBinary, waitForWindow, withApp } from './lib/app.mjs';
import { startFake } from './lib/fake.mjs';
import { goOnline } from './lib/page.mjs';
import {
  bannerInPlace,
  bannerText,
  clickBannerButton,
  copyProgram,
  entries,
  manifest,
  openerHookBuilt,
  privateDir,
  programEnv,
  programWithVersion,
  sha256,
  signature,
  startReleaseHost,
  updateTestBuild,
  waitForBanner,
} from './lib/updates.mjs';
import { waitFor } from './lib/webdriver.mjs';

const waitForNoBanner = (app) => waitFor(async () => (await bannerText(app)) === null, { message: 'the banner to go' });

test('UP1 a newer release is offered, installed over the program and the program starts again', async (t) => {
  const build = updateTestBuild();
  const { dir, program } = copyProgram(build);
  const release = await startReleaseHost(t, build);
  // The artefact: the program of the offered version, which it names at --version.
  const artefact = programWithVersion(build, '0.3.3');
  const url = `${release.url}/download/linux-x86_64`;
  await release.route({ path: '/latest.json', json: manifest('0.3.3', url, signature(build, artefact)) });
  await release.route({ path: '/download/linux-x86_64', file: artefact, bytesPerSecond: 12_000_000 });

  await withApp(t, { app: program, env: programEnv(build, `${release.url}/generate_204`) }, async (app) => {
    await waitForBanner(app, 'Nova versão 0.3.3 disponível');
    const text = await bannerText(app);
    assert.match(text, /Atualizar agora/);
    await clickBannerButton(app, 'Dispensar');
    await waitForNoBanner(app);
    await goOnline(app);
    await waitForBanner(app, 'Nova versão 0.3.3 disponível');

    await clickBannerButton(app, 'Atualizar agora');
    await waitForBanner(app, 'Baixando atualização...');
    const seen = new Set();
    await waitFor(
      async () => {
        const now = await app.session.execute(
          "const bar = document.querySelector('[role=progressbar]'); return bar ? Number(bar.getAttribute('aria-valuenow')) : null;",
        );
        if (now !== null) seen.add(now);
        const text = await bannerText(app);
        return text?.includes('Instalando atualização...');
      },
      { interval: 50, message: 'the install to start' },
    );
    const values = [...seen].sort((a, b) => a - b);
    assert.ok(values.length >= 2 && values.at(-1) > values[0], `the bar rises: ${values}`);

    // The relaunch ends the WebDriver session: the rest is read from outside.
    await waitFor(() => (app.stdout().match(/\[setup\] Tela:/g) ?? []).length >= 2, { message: 'a second start' });
    assert.ok(app.running(), 'the same process goes on');
    assert.ok(!readlinkSync(`/proc/${app.pid}/exe`).endsWith('(deleted)'), 'it runs the new file');
    await waitForWindow('Cantrela.app', { pid: app.pid });
    assert.equal(sha256(program), sha256(artefact));
    assert.deepEqual(entries(dir), ['projecao-cantrela']);
  });
});

test('UP2 an artefact changed after signing is refused and the program stays as it was', async (t) => {
  const build = updateTestBuild();
  const { dir, program } = copyProgram(build);
  const before = sha256(program);
  const release = await startReleaseHost(t, build);
  const artefact = join(privateDir('artefact-'), 'projecao-cantrela');
  writeFileSync(artefact, Buffer.alloc(200_000, 7));
  const sig = signature(build, artefact);
  const bytes = readFileSync(artefact);
  bytes[1000] ^= 1;
  writeFileSync(artefact, bytes);
  const url = `${release.url}/download/linux-x86_64`;
  await release.route({ path: '/latest.json', json: manifest('0.3.3', url, sig) });
  await release.route({ path: '/download/linux-x86_64', file: artefact });

  await withApp(t, { app: program, env: programEnv(build, `${release.url}/generate_204`) }, async (app) => {
    await waitForBanner(app, 'Nova versão 0.3.3 disponível');
    await clickBannerButton(app, 'Atualizar agora');
    await waitForBanner(app, 'Erro ao substituir executável: Assinatura nao confere — artefato rejeitado');
    const text = await bannerText(app);
    assert.match(text, /Você também pode atualizar manualmente/);
    assert.match(text, /Tentar novamente/);
    await waitFor(
      () =>
        app
          .db("SELECT payload FROM telemetry_events WHERE event_type = 'error'")
          .some((r) => JSON.parse(r.payload).source === 'updater.install'),
      { message: 'the error event' },
    );
    const [event] = app
      .db("SELECT payload FROM telemetry_events WHERE event_type = 'error'")
      .map((r) => JSON.parse(r.payload))
      .filter((p) => p.source === 'updater.install');
    assert.match(event.message, /Assinatura nao confere — artefato rejeitado/);
    assert.equal(sha256(program), before);
    assert.deepEqual(entries(dir), ['projecao-cantrela']);
  });
});

test('UP3 a failing release host shows the error; retrying without a pending update hides it', async (t) => {
  const build = updateTestBuild();
  const { program } = copyProgram(build);
  const release = await startReleaseHost(t, build);
  await release.route({ path: '/latest.json', status: 500 });
  const opener = join(privateDir('opener-'), 'opened.txt');
  const site = 'http://127.0.0.1:9';
  const env = {
    ...programEnv(build, `${release.url}/generate_204`),
    CANTRELA_SITE_URL: site,
    CANTRELA_TEST_OPENER: opener,
  };

  await withApp(t, { app: program, env }, async (app) => {
    await waitForBanner(app, 'Erro ao atualizar');
    await bannerInPlace(app);
    const link = await app.session.waitForElement('a[aria-label="Atualizar manualmente (abre no navegador)"]');
    const page = await app.session.currentUrl();
    await link.click();
    await sleep(300);
    assert.equal(await app.session.currentUrl(), page, 'the page itself never navigates');
    if (openerHookBuilt(program)) {
      await waitFor(
        () => {
          try {
            return readFileSync(opener, 'utf8') === `${site}/projecao-app\n`;
          } catch {
            return false;
          }
        },
        { message: 'the opener to get the download page' },
      );
    } else {
      t.diagnostic('the opener test hook is not in this build: the address handed to the opener is not read');
    }
    await clickBannerButton(app, 'Tentar novamente');
    await waitForNoBanner(app);
  });
});

test('UP4 offline nothing is checked; a build without a release host asks nothing at all', async (t) => {
  const build = updateTestBuild();
  const { program } = copyProgram(build);
  const release = await startReleaseHost(t, build);
  await release.route({ path: '/latest.json', json: manifest('0.3.3', `${release.url}/x`, 'x') });

  // The connectivity check's port is closed (the runner's default).
  await withApp(t, { app: program, env: { CANTRELA_RESOURCE_DIR: build.resources } }, async (app) => {
    await sleep(10_000);
    assert.equal(await bannerText(app), null);
    assert.deepEqual(await release.requests({ path: '/latest.json' }), []);
  });

  // The normal build, online: no request to the release host, no banner.
  const connectivity = await startFake();
  t.after(() => connectivity.stop());
  await connectivity.route({ method: 'HEAD', path: '/generate_204', status: 204 });
  await release.clearRequests();
  await withApp(
    t,
    { app: appBinary(), env: { CANTRELA_CONNECTIVITY_URL: `${connectivity.url}/generate_204` } },
    async (app) => {
      await sleep(10_000);
      await goOnline(app);
      await sleep(500);
      assert.equal(await bannerText(app), null);
      assert.deepEqual(await release.requests(), []);
      assert.equal(await app.session.execute('return window.__CANTRELA__.releaseUrl;'), '');
    },
  );
});

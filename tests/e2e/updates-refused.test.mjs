// Releases that are signed but broken, as a slip of the release pipeline could publish them: none
// replaces the program, the banner shows the back end's reason and offers the update again; and a
// signature far too large is refused before it is read.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { withApp } from './lib/app.mjs';
import { goOnline } from './lib/page.mjs';
import {
  bannerText,
  clickBannerButton,
  copyProgram,
  entries,
  manifest,
  privateDir,
  programEnv,
  programForAnotherProcessor,
  programThatExits1,
  sha256,
  signature,
  startReleaseHost,
  updateTestBuild,
  waitForBanner,
} from './lib/updates.mjs';
import { waitFor } from './lib/webdriver.mjs';

test('UD1 a signed but broken release never replaces the program; the banner shows the failure and offers the update again', async (t) => {
  const build = updateTestBuild();
  const { dir, program } = copyProgram(build);
  const before = sha256(program);
  const release = await startReleaseHost(t, build);
  const folder = privateDir('artefact-');
  const file = (name, bytes) => {
    writeFileSync(join(folder, name), bytes);
    return join(folder, name);
  };
  const script = `#!/bin/sh\necho 'Projeção Cantrela 0.3.3'\n${'#'.repeat(2000)}\n`;
  // The whole-program cases first: the retry at the end takes the last, a small one.
  const broken = [
    [
      'another processor',
      programForAnotherProcessor(build),
      'Arquivo baixado é um programa para outro processador (não x86_64)',
    ],
    ['exits 1 at --version', programThatExits1(build), 'Arquivo baixado não iniciou: --version terminou com status 1'],
    [
      'the old version',
      copyProgram(build).program,
      'Arquivo baixado não é a versão 0.3.3: --version respondeu "Projeção Cantrela 0.3.2"',
    ],
    [
      '2 MB of random bytes',
      file('random', randomBytes(2 << 20)),
      'Arquivo baixado não é um programa executável (ELF)',
    ],
    ['a shell script', file('script', script), 'Arquivo baixado não é um programa executável (ELF)'],
    [
      '1023 bytes',
      file('short', readFileSync(program).subarray(0, 1023)),
      'Arquivo baixado muito pequeno (1023 bytes) — possível erro de download',
    ],
    ['empty', file('empty', Buffer.alloc(0)), 'Arquivo baixado muito pequeno (0 bytes) — possível erro de download'],
  ];
  const installErrors = (app) =>
    app
      .db("SELECT payload FROM telemetry_events WHERE event_type = 'error'")
      .map((r) => JSON.parse(r.payload))
      .filter((p) => p.source === 'updater.install')
      .map((p) => p.message);
  const offer = async (i) => {
    const url = `${release.url}/download/linux-x86_64-${i}`;
    await release.route({ path: '/latest.json', json: manifest('0.3.3', url, signature(build, broken[i][1])) });
    await release.route({ path: `/download/linux-x86_64-${i}`, file: broken[i][1] });
  };

  await offer(0);
  await withApp(t, { app: program, env: programEnv(build, `${release.url}/generate_204`) }, async (app) => {
    for (let i = 0; i < broken.length; i++) {
      const [what, , text] = broken[i];
      if (i > 0) {
        // The next check finds the next release and offers it again.
        await offer(i);
        await goOnline(app);
      }
      await waitForBanner(app, 'Nova versão 0.3.3 disponível');
      assert.match(await bannerText(app), /Atualizar agora/, what);
      await clickBannerButton(app, 'Atualizar agora');
      // The banner shows the back end's own words.
      await waitForBanner(app, `Erro ao substituir executável: ${text}`);
      assert.match(await bannerText(app), /Tentar novamente/, what);
      await waitFor(() => installErrors(app).length === i + 1, { message: `the error event of "${what}"` });
      assert.equal(installErrors(app)[i], `Erro ao substituir executável: ${text}`, what);
      assert.equal(sha256(program), before, `${what}: the program is byte for byte the same`);
      assert.deepEqual(entries(dir), ['projecao-cantrela'], `${what}: nothing left beside it`);
    }
    // Trying again tries the same release again, with the same refusal.
    await clickBannerButton(app, 'Tentar novamente');
    await waitFor(() => installErrors(app).length === broken.length + 1, { message: 'the retry' });
    await waitForBanner(app, `Erro ao substituir executável: ${broken.at(-1)[2]}`);
    assert.equal(sha256(program), before);

    // UD5: a 300 MB signature (announced, or endless) is refused as soon as it shows, before
    // anything is decoded, and the image goes with it.
    const image = randomBytes(4096);
    await release.route({ path: '/download/Cantrela-macOS.dmg', bodyBase64: image.toString('base64') });
    const huge = Buffer.concat([Buffer.from('10000000\r\n'), Buffer.alloc(300_000, 0x41)]);
    for (const reply of [
      { bodyBase64: Buffer.from('x').toString('base64'), headers: { 'Content-Length': '314572800' } },
      {
        bodyBase64: huge.toString('base64'),
        headers: { 'Transfer-Encoding': 'chunked' },
        stallAfterBytes: huge.length - 1,
      },
    ]) {
      await release.route({ path: '/download/Cantrela-macOS.dmg.sig', ...reply });
      const answer = await app.invoke('download_dmg', {
        url: `${release.url}/download/Cantrela-macOS.dmg`,
        signatureUrl: `${release.url}/download/Cantrela-macOS.dmg.sig`,
      });
      assert.deepEqual(answer, { error: 'Erro ao ler assinatura: assinatura grande demais (mais de 64 KiB)' });
      assert.deepEqual(
        readdirSync(process.env.TMPDIR ?? '/tmp').filter((n) => n.startsWith('cantrela-update-')),
        [],
      );
    }
  });
});

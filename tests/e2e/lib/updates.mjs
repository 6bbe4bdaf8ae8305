// The update scenarios' pieces: the update-test program (built by `make test` beside the
// program, with the fake release host's port and a key pair of its own), a private copy of it to
// be replaced, signing with its secret key, and the banner as the page shows it.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { appBinary } from './app.mjs';
import { startFake } from './fake.mjs';
import { waitFor } from './webdriver.mjs';

export function updateTestBuild() {
  const dir = dirname(appBinary());
  const binary = join(dir, 'projecao-cantrela-update-test');
  const settingsFile = join(dir, 'update-test', 'settings.json');
  if (!existsSync(binary) || !existsSync(settingsFile)) {
    throw new Error(
      `${binary} not built (make test builds it: cmake --build build --target projecao-cantrela-update-test)`,
    );
  }
  return { binary, resources: join(dir, 'resources'), ...JSON.parse(readFileSync(settingsFile, 'utf8')) };
}

export function privateDir(prefix) {
  const dir = mkdtempSync(join(process.env.TMPDIR ?? '/tmp', prefix));
  chmodSync(dir, 0o700);
  return dir;
}

// The update-test program copied alone into a folder of its own.
export function copyProgram(build) {
  const dir = privateDir('update-bin-');
  const program = join(dir, 'projecao-cantrela');
  copyFileSync(build.binary, program);
  chmodSync(program, 0o755);
  return { dir, program };
}

export const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
export const entries = (dir) => readdirSync(dir).sort();

// The base64 text a .sig file holds: minisign's signature file of `file`, encoded once more.
export function signature(build, file) {
  const sig = `${file}.minisig`;
  execFileSync('minisign', ['-S', '-s', build.secretKey, '-m', file, '-x', sig, '-t', 'Cantrela 0.3.3'], {
    stdio: 'ignore',
  });
  return readFileSync(sig).toString('base64');
}

// The release host on its fixed port, also answering the connectivity check.
// The port is fixed in the build, so another run of the scenarios on this machine may hold it
// for a while: wait for it rather than fail.
export async function startReleaseHost(t, build) {
  let fake = null;
  const deadline = Date.now() + 5 * 60_000;
  while (!fake) {
    try {
      fake = await startFake({ port: build.port });
    } catch (e) {
      if (!/Address already in use/.test(e.message) || Date.now() > deadline) throw e;
      await new Promise((r) => setTimeout(r, 1000));
    }
  }
  t.after(() => fake.stop());
  await fake.route({ method: 'HEAD', path: '/generate_204', status: 204 });
  return fake;
}

export function manifest(version, url, sig) {
  return { version, platforms: { 'linux-x86_64': { url, signature: sig } } };
}

// The environment of a copied program: its resources, and a connectivity check that answers.
export function programEnv(build, connectivityUrl) {
  return { CANTRELA_RESOURCE_DIR: build.resources, CANTRELA_CONNECTIVITY_URL: connectivityUrl };
}

// The banner's text, or null when it is not shown.
export function bannerText(app) {
  return app.session.execute("return document.querySelector('.update-banner')?.textContent ?? null;");
}

export const waitForBanner = (app, text, timeout) =>
  waitFor(async () => (await bannerText(app))?.includes(text), { timeout, message: `the banner to read "${text}"` });

// The banner slides in: a click lands once it is in place.
export function bannerInPlace(app) {
  return waitFor(
    () =>
      app.session.execute(`const b = document.querySelector('.update-banner');
    return !!b && b.getAnimations().every((a) => a.playState === 'finished');`),
    { message: 'the banner to be in place' },
  );
}

// The button is pressed inside the page once the banner is in place: a pointer click that a
// busy page laid out again in between could land beside it and be lost without an error.
export async function clickBannerButton(app, name) {
  await bannerInPlace(app);
  await waitFor(
    () =>
      app.session.execute(
        `const b = [...document.querySelectorAll('.update-banner button')]
      .find((x) => x.textContent.trim() === arguments[0] || x.getAttribute('aria-label') === arguments[0]);
    if (!b || b.disabled || b.getClientRects().length === 0) return false;
    b.click();
    return true;`,
        name,
      ),
    { message: `the banner's "${name}" to be pressed` },
  );
}

export function openerHookBuilt(binary) {
  return readFileSync(binary).includes('CANTRELA_TEST_OPENER');
}

// Copies of the update-test program changed in one place, as a release pipeline could get one
// wrong, each written to a private folder; gives its path.
function variant(build, name, change) {
  const bytes = Buffer.from(readFileSync(build.binary));
  change(bytes);
  const file = join(privateDir('artefact-'), name);
  writeFileSync(file, bytes);
  chmodSync(file, 0o755);
  return file;
}

// The program answering `--version` with another version: its one version text replaced.
export function programWithVersion(build, version) {
  return variant(build, 'projecao-cantrela', (bytes) => {
    const from = Buffer.from('\x000.3.2\x00', 'latin1');
    const at = bytes.indexOf(from);
    if (at < 0 || bytes.indexOf(from, at + 1) >= 0) throw new Error('the version text is not there exactly once');
    if (version.length !== 5) throw new Error('the new version must be as long as the old');
    bytes.write(version, at + 1, 'latin1');
  });
}

// The program marked as built for another processor (its ELF machine field).
export function programForAnotherProcessor(build) {
  return variant(build, 'projecao-cantrela', (bytes) => {
    const machine = bytes.readUInt16LE(18);
    bytes.writeUInt16LE(machine === 62 ? 183 : 62, 18); // x86-64 <-> AArch64
  });
}

// The program whose first instruction ends it with status 1 (x86-64 only): it loads, then
// exits 1 at `--version` as at anything else.
export function programThatExits1(build) {
  return variant(build, 'projecao-cantrela', (bytes) => {
    if (bytes.readUInt16LE(18) !== 62) throw new Error('only an x86-64 program can be changed here');
    const entry = bytes.readBigUInt64LE(0x18);
    const phoff = Number(bytes.readBigUInt64LE(0x20));
    const phentsize = bytes.readUInt16LE(0x36);
    const phnum = bytes.readUInt16LE(0x38);
    for (let i = 0; i < phnum; i++) {
      const ph = phoff + i * phentsize;
      if (bytes.readUInt32LE(ph) !== 1) continue; // PT_LOAD
      const offset = bytes.readBigUInt64LE(ph + 8);
      const vaddr = bytes.readBigUInt64LE(ph + 16);
      const filesz = bytes.readBigUInt64LE(ph + 32);
      if (entry < vaddr || entry >= vaddr + filesz) continue;
      // mov edi, 1; mov eax, 231 (exit_group: libraries may have started threads); syscall
      Buffer.from([0xbf, 1, 0, 0, 0, 0xb8, 231, 0, 0, 0, 0x0f, 0x05]).copy(bytes, Number(entry - vaddr + offset));
      return;
    }
    throw new Error('the entry point is in no loaded segment');
  });
}

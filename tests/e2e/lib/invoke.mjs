// Prepares a scenario's HOME through the program's own command tool (cantrela-invoke): songs and
// settings put in before the program starts, exactly as the commands store them.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { appBinary, makeHome } from './app.mjs';

// build/cantrela-invoke, beside the program under test.
export function invokeBinary() {
  const bin = process.env.CANTRELA_INVOKE ?? join(dirname(appBinary()), 'cantrela-invoke');
  if (!existsSync(bin)) throw new Error(`cantrela-invoke not found: ${bin} (build it first, or set CANTRELA_INVOKE)`);
  return bin;
}

// Runs the commands in order against `home` (created when missing) and returns their replies:
// { ok: value } | { error: text } | { not_found: name }. `calls` is a list of [name, args].
// Throws when a command fails, unless `allowErrors` is set.
export function invokeCommands(home, calls, { allowErrors = false, env = {} } = {}) {
  const argv = [];
  for (const [name, args = {}] of calls) argv.push(name, JSON.stringify(args));
  const out = execFileSync(invokeBinary(), argv, {
    env: { ...process.env, HOME: home, ...env },
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
    timeout: 60_000,
    maxBuffer: 64 * 1024 * 1024,
  });
  const replies = out
    .split('\n')
    .filter((l) => l.startsWith('{'))
    .map((l) => JSON.parse(l));
  if (!allowErrors) {
    replies.forEach((r, i) => {
      if (!('ok' in r)) throw new Error(`${calls[i][0]} failed: ${JSON.stringify(r)}`);
    });
  }
  return replies;
}

// A fresh HOME (or the given one) with these settings stored: { key: value }.
export function homeWithSettings(settings, home = makeHome()) {
  invokeCommands(
    home,
    Object.entries(settings).map(([key, value]) => ['save_setting', { key, value: String(value) }]),
  );
  return home;
}

// Adds operator songs: each { title, content, collectionName } as add_song takes them.
export function addSongs(home, songs) {
  const calls = [];
  for (let i = 0; i < songs.length; i += 200) {
    invokeCommands(
      home,
      songs.slice(i, i + 200).map((s) => ['add_song', { content: '', collectionName: 'Avulsos', ...s }]),
    ).forEach((r) => calls.push(r.ok));
  }
  return calls;
}

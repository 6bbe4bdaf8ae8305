// Started by WebKitWebDriver in place of the app (see app.mjs):
//   node app-wrapper.mjs <folder> <app binary> [app arguments...]
// Runs the app with its stdout and stderr in <folder>/stdout.log and
// stderr.log, writes its pid to <folder>/app.pid and, when it ends,
// {"code","signal"} to <folder>/exit-status. Signals are passed on.
import { spawn } from 'node:child_process';
import { appendFileSync, openSync, writeFileSync } from 'node:fs';
import { constants } from 'node:os';

const [dir, app, ...args] = process.argv.slice(2);
const out = openSync(`${dir}/stdout.log`, 'a');
const err = openSync(`${dir}/stderr.log`, 'a');

const child = spawn(app, args, { stdio: ['ignore', out, err] });
if (child.pid) writeFileSync(`${dir}/app.pid`, String(child.pid));

for (const sig of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(sig, () => child.kill(sig));
}

function finish(code, signal) {
  writeFileSync(`${dir}/exit-status`, JSON.stringify({ code, signal }));
  process.exit(code ?? 128 + (constants.signals[signal] ?? 0));
}

child.on('error', (e) => {
  appendFileSync(err, `cannot start ${app}: ${e.message}\n`);
  finish(127, null);
});
child.on('exit', finish);

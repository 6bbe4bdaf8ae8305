// The projection page as a scenario sees it: its WebDriver window (chosen by the label the shell
// injects), the main page's handle, and the page's own console lines in the program's log.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
import { waitFor } from './webdriver.mjs';

// Switches the session to the window whose page says it is `label`, and returns its handle.
export async function switchToLabel(session, label, { timeout } = {}) {
  return waitFor(
    async () => {
      for (const handle of await session.windowHandles()) {
        await session.switchToWindow(handle);
        const seen = await session.execute('return window.__CANTRELA__ ? window.__CANTRELA__.label : null;');
        if (seen === label) return handle;
      }
      return null;
    },
    { timeout, message: `a window labelled ${label}` },
  );
}

export const toProjectionPage = (session, options) => switchToLabel(session, 'projection', options);
export const toMainPage = (session, options) => switchToLabel(session, 'main', options);

// Lines of the program's output that contain `text`. The pages' console lines (under
// --automation) come from the web processes on standard error; the back end's on standard output.
export function outputLines(app, text) {
  return `${app.stdout()}\n${app.stderr()}`.split('\n').filter((l) => l.includes(text));
}

// Waits for a page's console line.
export function waitForPageLine(app, text, { timeout } = {}) {
  return app.waitForOutput(text, { stream: 'all', timeout });
}

// Index of the first standard-output line containing `text` at or after line `from`, or -1.
export function lineIndex(app, text, from = 0) {
  const lines = app.stdout().split('\n');
  for (let i = from; i < lines.length; i++) if (lines[i].includes(text)) return i;
  return -1;
}

// Keeps a picture of the DUMMY1 monitor (1920x1080 at 1280,0) in `file`, once it shows what the
// page drew: the screen follows the page with some delay (a window just mapped from hidden, a
// software-rendered view). `until(pixel)` checks the picture; pixel(x, y) is "r,g,b".
export async function dummy1Screenshot(file, until, { timeout } = {}) {
  mkdirSync(dirname(file), { recursive: true }); // the first shot of a fresh clone makes the folder
  const take = () =>
    execFileSync('import', ['-window', 'root', '-crop', '1920x1080+1280+0', '+repage', file], {
      stdio: ['ignore', 'ignore', 'pipe'],
      timeout: 15_000,
    });
  const pixel = (x, y) =>
    execFileSync(
      'convert',
      [
        file,
        '-format',
        `%[fx:round(255*p{${x},${y}}.r)],%[fx:round(255*p{${x},${y}}.g)],%[fx:round(255*p{${x},${y}}.b)]`,
        'info:',
      ],
      {
        encoding: 'utf8',
        timeout: 15_000,
      },
    ).trim();
  await waitFor(
    () => {
      take();
      return until(pixel);
    },
    { timeout, interval: 250, message: `the page's drawing on DUMMY1 for ${file}` },
  );
}

// Waits until the back end shows the window for the projection that `token` named: by the page's
// paint notice, the only way it is ever shown.
export async function waitShownFor(app, token, { timeout } = {}) {
  await app.waitForOutput(`[projection] Paint-ack recebido (token=${token}), exibindo janela`, {
    stream: 'stdout',
    timeout,
  });
}

// A small W3C WebDriver client on fetch, enough to drive the app through
// WebKitWebDriver. Only ever talks to 127.0.0.1.
import { writeFile } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
// A command that takes longer than this is stuck; scripts have their own limit.
const COMMAND_TIMEOUT_MS = 60_000;
// How long a wait for a state may take before it is called a hang. A busy machine makes every
// step slow, so this limit is generous; it catches a hang, never a slow step.
export const STATE_LIMIT_MS = 60_000;

// Named keys for sendKeys / pressKeys (W3C key codes).
export const Keys = Object.freeze({
  BACKSPACE: '\uE003',
  TAB: '\uE004',
  ENTER: '\uE007',
  SHIFT: '\uE008',
  CONTROL: '\uE009',
  ALT: '\uE00A',
  ESCAPE: '\uE00C',
  SPACE: '\uE00D',
  PAGE_UP: '\uE00E',
  PAGE_DOWN: '\uE00F',
  END: '\uE010',
  HOME: '\uE011',
  LEFT: '\uE012',
  UP: '\uE013',
  RIGHT: '\uE014',
  DOWN: '\uE015',
  DELETE: '\uE017',
  F1: '\uE031',
  F5: '\uE035',
  F11: '\uE03B',
  META: '\uE03D',
});

export class WebDriverError extends Error {
  constructor(command, error, message) {
    super(`${command}: ${error}${message ? `: ${message}` : ''}`);
    this.name = 'WebDriverError';
    this.error = error; // the W3C error code, e.g. "no such element"
  }
}

// Calls fn until it returns a truthy value (errors count as "not yet") and
// returns that value; throws after `timeout` ms saying what was awaited.
export async function waitFor(fn, { timeout = STATE_LIMIT_MS, interval = 100, message } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  let lastValue;
  for (;;) {
    try {
      lastValue = await fn();
      if (lastValue) return lastValue;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() >= deadline) break;
    await sleep(Math.min(interval, Math.max(0, deadline - Date.now())));
  }
  const what = message ?? `condition ${String(fn).slice(0, 200)}`;
  let text = `Timed out after ${timeout} ms waiting for ${what}`;
  if (lastError) text += `\n  last error: ${lastError.message}`;
  else text += `\n  last value: ${JSON.stringify(lastValue)}`;
  const err = new Error(text);
  if (lastError) err.cause = lastError;
  throw err;
}

async function call(base, method, path, body, signal) {
  const command = `${method} ${path}`;
  let res;
  try {
    res = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: signal
        ? AbortSignal.any([signal, AbortSignal.timeout(COMMAND_TIMEOUT_MS)])
        : AbortSignal.timeout(COMMAND_TIMEOUT_MS),
    });
  } catch (e) {
    throw new WebDriverError(command, 'no answer from the driver', e.message);
  }
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(command, `HTTP ${res.status}`, text.slice(0, 500));
  }
  const value = json?.value;
  // Only the HTTP status tells a failure: a script may well return { error }.
  if (!res.ok) {
    throw new WebDriverError(command, value?.error ?? `HTTP ${res.status}`, value?.message);
  }
  return value;
}

// Values from execute: element references become Element objects.
function revive(session, value) {
  if (Array.isArray(value)) return value.map((v) => revive(session, v));
  if (value && typeof value === 'object') {
    if (typeof value[ELEMENT_KEY] === 'string' && Object.keys(value).length === 1) {
      return new Element(session, value[ELEMENT_KEY]);
    }
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, revive(session, v)]));
  }
  return value;
}

function locator(selector, using) {
  return {
    using: using ?? (selector.startsWith('/') || selector.startsWith('(') ? 'xpath' : 'css selector'),
    value: selector,
  };
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  // So that an Element can be passed as an argument to execute().
  toJSON() {
    return { [ELEMENT_KEY]: this.id };
  }

  #cmd(method, suffix, body) {
    return this.session.command(method, `/element/${this.id}${suffix}`, body);
  }

  click() {
    return this.#cmd('POST', '/click', {});
  }
  clear() {
    return this.#cmd('POST', '/clear', {});
  }
  sendKeys(text) {
    return this.#cmd('POST', '/value', { text: String(text) });
  }
  // Replaces what a field holds as a person does: select all, delete, type. The page hears
  // every key; after a bare clear() a re-render could put back the value it never heard go.
  retype(text) {
    return this.sendKeys(`${Keys.CONTROL}a${Keys.CONTROL}${Keys.BACKSPACE}${text}`);
  }
  text() {
    return this.#cmd('GET', '/text');
  }
  attribute(name) {
    return this.#cmd('GET', `/attribute/${encodeURIComponent(name)}`);
  }
  property(name) {
    return this.#cmd('GET', `/property/${encodeURIComponent(name)}`);
  }
  css(name) {
    return this.#cmd('GET', `/css/${encodeURIComponent(name)}`);
  }
  tagName() {
    return this.#cmd('GET', '/name');
  }
  rect() {
    return this.#cmd('GET', '/rect');
  }
  enabled() {
    return this.#cmd('GET', '/enabled');
  }
  selected() {
    return this.#cmd('GET', '/selected');
  }
  displayed() {
    return this.#cmd('GET', '/displayed');
  }

  // Inside this element; a selector starting with "/" or "(" is XPath, else CSS.
  async find(selector, using) {
    const v = await this.#cmd('POST', '/element', locator(selector, using));
    return new Element(this.session, v[ELEMENT_KEY]);
  }
  async findAll(selector, using) {
    const list = await this.#cmd('POST', '/elements', locator(selector, using));
    return list.map((v) => new Element(this.session, v[ELEMENT_KEY]));
  }

  async screenshot(file) {
    const png = Buffer.from(await this.#cmd('GET', '/screenshot'), 'base64');
    if (file) await writeFile(file, png);
    return png;
  }
}

export class Session {
  constructor(base, id, capabilities) {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
  }

  // Opens a session on the driver at `base` (e.g. "http://127.0.0.1:4444").
  static async create(base, capabilities, { signal } = {}) {
    const v = await call(base, 'POST', '/session', { capabilities }, signal);
    return new Session(base, v.sessionId, v.capabilities);
  }

  command(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  delete() {
    return call(this.base, 'DELETE', `/session/${this.id}`);
  }

  navigate(url) {
    return this.command('POST', '/url', { url });
  }
  currentUrl() {
    return this.command('GET', '/url');
  }
  title() {
    return this.command('GET', '/title');
  }
  refresh() {
    return this.command('POST', '/refresh', {});
  }
  pageSource() {
    return this.command('GET', '/source');
  }
  setTimeouts(t) {
    return this.command('POST', '/timeouts', t);
  }

  // A selector starting with "/" or "(" is XPath, else CSS; `using` overrides.
  async find(selector, using) {
    const v = await this.command('POST', '/element', locator(selector, using));
    return new Element(this, v[ELEMENT_KEY]);
  }
  async findAll(selector, using) {
    const list = await this.command('POST', '/elements', locator(selector, using));
    return list.map((v) => new Element(this, v[ELEMENT_KEY]));
  }
  findXPath(xpath) {
    return this.find(xpath, 'xpath');
  }
  findAllXPath(xpath) {
    return this.findAll(xpath, 'xpath');
  }
  async activeElement() {
    const v = await this.command('GET', '/element/active');
    return new Element(this, v[ELEMENT_KEY]);
  }

  // Runs `script` as a function body with `args` as arguments[]; returns its value.
  async execute(script, ...args) {
    return revive(this, await this.command('POST', '/execute/sync', { script, args }));
  }
  // The last argument (arguments[arguments.length - 1]) is the callback that
  // finishes the script: e.g. `arguments[0](await somePromise)`.
  async executeAsync(script, ...args) {
    return revive(this, await this.command('POST', '/execute/async', { script, args }));
  }
  // Awaits a promise-valued expression inside the page. A rejection becomes
  // { error: message } instead of a driver error, so tests can assert on it.
  async evaluate(expression, ...args) {
    const result = await this.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${expression}))
         .then((value) => done({ value }), (e) => done({ error: String(e && e.message !== undefined ? e.message : e) }));`,
      ...args,
    );
    return result;
  }

  windowHandle() {
    return this.command('GET', '/window');
  }
  windowHandles() {
    return this.command('GET', '/window/handles');
  }
  switchToWindow(handle) {
    return this.command('POST', '/window', { handle });
  }
  closeWindow() {
    return this.command('DELETE', '/window');
  }
  windowRect() {
    return this.command('GET', '/window/rect');
  }

  // Presses and releases keys (Keys.* or characters) on the focused element.
  pressKeys(...keys) {
    const actions = [];
    for (const k of keys) actions.push({ type: 'keyDown', value: k });
    for (const k of [...keys].reverse()) actions.push({ type: 'keyUp', value: k });
    return this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async screenshot(file) {
    const png = Buffer.from(await this.command('GET', '/screenshot'), 'base64');
    if (file) await writeFile(file, png);
    return png;
  }

  waitFor(fn, options) {
    return waitFor(fn, options);
  }

  // Waits until the selector matches an element and returns it.
  waitForElement(selector, options = {}) {
    return waitFor(async () => (await this.findAll(selector, options.using))[0], {
      message: `element ${selector}`,
      ...options,
    });
  }
}

// What scenarios do to the page itself: simulate the connection going away and coming back, and
// record the events the shell delivers.

// The page is told it is offline or online, as the browser does when the connection changes.
export function setOnline(app, online) {
  return app.session.execute(`
    Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => ${online ? 'true' : 'false'} });
    window.dispatchEvent(new Event('${online ? 'online' : 'offline'}'));`);
}
export const goOnline = (app) => setOnline(app, true);
export const goOffline = (app) => setOnline(app, false);

// Records every event the shell delivers to the page from now on (once per page).
export async function recordEvents(app) {
  await app.session.execute(`
    if (!window.__seenEvents) {
      const seen = window.__seenEvents = [];
      const deliver = window.__CANTRELA_EVENT__;
      window.__CANTRELA_EVENT__ = (name, payload) => { seen.push({ event: name, payload }); return deliver && deliver(name, payload); };
    }`);
}

// The recorded events named `name`, oldest first: [{ event, payload }].
export async function seenEvents(app, name) {
  const all = (await app.session.execute('return window.__seenEvents;')) ?? [];
  return all.filter((e) => e.event === name);
}

// The start has settled: the hidden projection window that the page prepares at start is ready.
// Until then the program's main thread is busy launching that window's web process, and on a
// busy machine it can hold input back long enough to split a double click into two clicks.
export function startSettled(app) {
  return app.waitForOutput('[projection] prewarm: concluído');
}

// The main window has read the Bible's default translation, which it does once the splash has
// gone: serving that module is the start's last large piece of work in the program's process.
export function bibleRead(app) {
  return app.waitForOutput(/\[app\] \/assets\/pt_arc-[^ ]+\.js \d+ bytes/);
}

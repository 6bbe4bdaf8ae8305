// A song whose one stanza holds 120,000 characters, projected as the operator does, beside a
// four-line song as the anchor, interleaved: from the click on the song to the presenter showing
// it, and from the F5 until the projection page has its first slide in place with the text fitted
// (the moment it sends its paint notice; the screen shows it at the next frame). Then the same
// stanza, 120,000 characters as one slide, sent straight with project_slide, beside a short
// slide: the cost of drawing and fitting that much text in the page itself. Last, 1 MB and 8 MB
// sent straight, each followed by an ordinary slide: how long that one waits.
// This process and the page stamp with Date.now() (one machine, one clock).
// Figures only: nothing passes or fails.
// Run: bench/long-stanza.sh BUILD_DIR (or `make bench`).
import test from 'node:test';
import { withApp } from '../tests/e2e/lib/app.mjs';
import { waitForLibrary } from '../tests/e2e/lib/library.mjs';
import { CASTELO, mainText, monitorLabel, presenterHome, waitUnmapped } from '../tests/e2e/lib/presenter.mjs';
import { toMainPage, toProjectionPage } from '../tests/e2e/lib/projection-page.mjs';
import { Keys, waitFor } from '../tests/e2e/lib/webdriver.mjs';
import { QUICK, figures, setting, tableRow } from './lib/figures.mjs';

const RUNS = setting('CANTRELA_BENCH_RUNS', 5, 1);
// A run not done by then is printed as not done: the program as it was could take minutes.
const PATIENCE_MS = Number(process.env.CANTRELA_BENCH_PATIENCE_MS ?? 240_000);

// 2,000 lines of 60 characters, no blank line: one stanza of 120,000 characters (a tenth of it,
// and of the megabytes below, in the smoke run).
const line = (i) => `linha ${String(i).padStart(4, '0')} da estrofe sem fim que o catálogo trouxe inteira`.slice(0, 59);
const LONG_TEXT = Array.from({ length: QUICK ? 200 : 2000 }, (_, i) => line(i)).join('\n');
const LINES_PER_MB = QUICK ? 1_638 : 16_384;
const LONG = { title: 'Estrofe Sem Fim', number: 7, collectionName: 'Avulsos', content: LONG_TEXT };

// In the projection page: the moment (Date.now()) a slide holding the marker is in place, its
// layout effects (the text fitting) done: a mutation observer runs once the commit is over.
const WATCH = `
  if (!window.__inPlace) {
    window.__inPlace = { marker: null, at: null };
    new MutationObserver(() => {
      const w = window.__inPlace;
      if (w.marker === null || w.at !== null) return;
      const box = document.querySelector('[data-testid="projection-content"]');
      if (box && box.textContent.includes(w.marker)) w.at = Date.now();
    }).observe(document.getElementById('root'), { subtree: true, childList: true, characterData: true });
  }`;

test('long stanza figures', async (t) => {
  await withApp(t, { home: presenterHome([CASTELO, LONG]) }, async (app) => {
    const s = app.session;
    await waitForLibrary(app);
    await waitFor(async () => (await monitorLabel(app)) === 'DUMMY1 (1920x1080)', {
      timeout: 30_000,
      message: 'DUMMY1 chosen',
    });
    const main = await toMainPage(s);
    const projection = await toProjectionPage(s, { timeout: 30_000 });
    await s.execute(WATCH);
    await s.switchToWindow(main);
    const onProjection = async (script, ...args) => {
      await s.switchToWindow(projection);
      try {
        return await s.execute(script, ...args);
      } finally {
        await s.switchToWindow(main);
      }
    };
    const expect = (marker) =>
      onProjection('window.__inPlace.marker = arguments[0]; window.__inPlace.at = null;', marker);
    // Milliseconds from t0 until the slide is in place; null when not within the patience.
    const inPlace = async (t0, patience = PATIENCE_MS) => {
      try {
        const at = await waitFor(() => onProjection('return window.__inPlace.at;'), {
          timeout: patience,
          interval: 50,
          message: 'the slide in place',
        });
        return at - t0;
      } catch {
        return null;
      }
    };

    // Stopped as "Parar" does, asked again while a busy page does not answer.
    const stop = async () => {
      await waitFor(async () => (await app.invoke('close_projection', {})).error === undefined, {
        timeout: PATIENCE_MS,
        interval: 500,
        message: 'the projection closed',
      });
      await waitUnmapped({ timeout: PATIENCE_MS });
    };

    // The song clicked in the list until the presenter shows it (its heading), then F5 until its
    // first slide is in place in the projection page; then stopped.
    const viaF5 = async (song, marker, patience = PATIENCE_MS) => {
      const row = await s.waitForElement(
        `//div[contains(@class,"song-row")][.//span[contains(@class,"song-label")][contains(normalize-space(.),"${song.title}")]]`,
        { timeout: 20_000 },
      );
      let t0 = Date.now();
      await row.click();
      await waitFor(async () => (await mainText(app)).includes(`${song.number} - ${song.title}`), {
        timeout: PATIENCE_MS,
        interval: 10,
        message: 'the song in the presenter',
      });
      const selected = Date.now() - t0;
      await expect(marker);
      t0 = Date.now();
      await s.pressKeys(Keys.F5);
      const painted = await inPlace(t0, patience);
      await stop();
      return { selected, painted };
    };

    // project_slide straight to the window until the slide is in place.
    const direct = async (marker, content) => {
      await expect(marker);
      const t0 = Date.now();
      // A main page busy with the previous slide may answer late; the command went out all the same.
      const r = await app
        .invoke('project_slide', {
          monitor: 'DUMMY1',
          title: '',
          content: `${marker}<br />${content}`,
          background: '/backgrounds/bg-song.png',
          itemType: 'song',
          lyricsSize: 72,
        })
        .catch(() => ({}));
      if (r.error !== undefined) throw new Error(`project_slide: ${r.error}`);
      return inPlace(t0);
    };

    const print = (label, values) => {
      const done = values.filter((v) => v !== null);
      if (done.length) figures(label, done);
      if (done.length < values.length)
        console.log(
          `${label.padEnd(62)} ${values.length - done.length} of ${values.length} not in place within ${PATIENCE_MS} ms`,
        );
    };

    // A first projection, not counted: the first key after the pages have been switched between
    // may go unheard, and the first slide pays for the page's warming up. Each counted slide then
    // differs from the one before it, so its arrival changes the page. (The smoke run waits little
    // for a key unheard.)
    await viaF5(LONG, 'LINHA 0000 DA ESTROFE', QUICK ? 3000 : 30_000);

    const anchor = [];
    const long = [];
    for (let i = 0; i < RUNS; i++) {
      anchor.push(await viaF5(CASTELO, 'CASTELO FORTE É NOSSO DEUS'));
      long.push(await viaF5(LONG, 'LINHA 0000 DA ESTROFE'));
    }
    print(
      'selected, four-line song (anchor): shown in the presenter',
      anchor.map((r) => r.selected),
    );
    print(
      'selected, one stanza of 120,000 characters: shown',
      long.map((r) => r.selected),
    );
    print(
      'F5, four-line song (anchor): first slide in place',
      anchor.map((r) => r.painted),
    );
    print(
      'F5, one stanza of 120,000 characters: first slide in place',
      long.map((r) => r.painted),
    );

    const short = [];
    const whole = [];
    const html = LONG_TEXT.toUpperCase().split('\n').join('<br />');
    for (let i = 0; i < RUNS; i++) {
      short.push(await direct(`CURTA-${i}-FIM`, 'SANTO<br />SENHOR DEUS'));
      whole.push(await direct(`LONGA-${i}-FIM`, html));
    }
    print('project_slide, two lines (anchor): in place', short);
    print('project_slide, 120,000 characters as one slide: in place', whole);

    // A caller that sends megabytes straight (no presenter cuts them), then an ordinary slide:
    // how long until the ordinary slide is in place, beside the same slide after a two-line one.
    const send = (content) =>
      app
        .invoke('project_slide', {
          monitor: 'DUMMY1',
          title: '',
          content,
          background: '/backgrounds/bg-song.png',
          itemType: 'song',
          lyricsSize: 72,
        })
        .catch(() => ({}));
    const after = async (marker, first) => {
      await send(first);
      return direct(marker, 'SANTO<br />SENHOR DEUS');
    };
    const megabytes = (n) =>
      Array.from({ length: n * LINES_PER_MB }, (_, i) => `LINHA ${String(i).padStart(8, '0')}`.padEnd(58, '.')).join(
        '<br />',
      );
    const sizes = { '1 MB': megabytes(1), '8 MB': megabytes(8) };
    const afterShort = [];
    const afterBig = { '1 MB': [], '8 MB': [] };
    for (let i = 0; i < RUNS; i++) {
      afterShort.push(await after(`DEPOIS-CURTA-${i}`, 'SANTO<br />SANTO'));
      for (const [label, content] of Object.entries(sizes))
        afterBig[label].push(await after(`DEPOIS-${label}-${i}`, content));
    }
    print('ordinary slide after a two-line slide (anchor): in place', afterShort);
    for (const [label, values] of Object.entries(afterBig)) {
      print(`ordinary slide after ${label} sent straight: in place`, values);
    }
    const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.max(0, Math.ceil(0.95 * xs.length) - 1)];
    const worst = afterBig['8 MB'];
    const done = worst.filter((v) => v !== null);
    tableRow(
      '9',
      'ordinary slide after 8 MB sent straight → in place, p95',
      done.length === worst.length
        ? `${p95(done).toFixed(0)} ms`
        : `${worst.length - done.length} of ${worst.length} not within ${PATIENCE_MS / 1000} s`,
      `after a two-line slide ${p95(afterShort.filter((v) => v !== null)).toFixed(0)} ms`,
      done.length === worst.length ? `${(p95(done) / p95(afterShort.filter((v) => v !== null))).toFixed(2)}×` : '',
      '≤ 2×',
    );
  });
});

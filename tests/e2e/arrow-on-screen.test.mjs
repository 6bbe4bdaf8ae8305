// An arrow in the presenter reaches DUMMY1: every key press changes the projection screen, one
// stanza at a time. The time from the key to the first pixel drawn there is printed beside two bare
// WebKitGTK views painted on the processor, as the program's are (each from its message to its
// first pixel drawn), taken in turn in the same run: one changing a line of small text, and one
// drawing the same stanza, which is what the platform itself spends on it. The times are figures, not a verdict: a busy machine
// makes them slow, never wrong.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { withApp } from './lib/app.mjs';
import { arrowsHome, arrowsOnScreen, at, marker, projectFirstStanza } from './lib/arrows.mjs';

const MOVES = 20;

test('SC8 every ArrowRight changes DUMMY1 one stanza on; key → first pixel drawn, beside a bare software view', async (t) => {
  await withApp(t, { home: arrowsHome(MOVES) }, async (app) => {
    await projectFirstStanza(app);
    const { program, anchor, stanza, shown } = await arrowsOnScreen(app, MOVES);
    assert.equal(program.length, MOVES, 'every key drew on DUMMY1');
    // One stanza a key: after key n the page holds stanza n + 1, never the one after it.
    shown.forEach((text, i) => {
      assert.ok(text.includes(marker(i + 2)), `key ${i + 1} showed stanza ${i + 2}`);
      assert.ok(!text.includes(marker(i + 3)), `key ${i + 1} moved one stanza`);
    });
    const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
    const ratio = (q, a = anchor) => (at(program, q) / at(a, q)).toFixed(2);
    console.log(
      `SC8 ArrowRight → first pixel on DUMMY1: median ${at(program, 0.5).toFixed(1)} ms, p95 ${at(program, 0.95).toFixed(1)} ms` +
        ` | bare software view, message → first pixel: median ${at(anchor, 0.5).toFixed(1)} ms, p95 ${at(anchor, 0.95).toFixed(1)} ms` +
        ` | ratio p50 ${ratio(0.5)}×, p95 ${ratio(0.95)}×` +
        ` | bare software view drawing the same stanza: median ${at(stanza, 0.5).toFixed(1)} ms, p95 ${at(stanza, 0.95).toFixed(1)} ms` +
        ` | ratio p50 ${ratio(0.5, stanza)}×, p95 ${ratio(0.95, stanza)}× (n=${MOVES}, load ${load})`,
    );
  });
});

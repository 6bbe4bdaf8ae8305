// `test` for scenarios: each gets its own limit, generous, because it only catches a hang (a busy
// machine makes a scenario slow, never wrong). The runner gives a file as a whole no limit, so a
// slow scenario never cancels the ones after it. CANTRELA_E2E_TEST_TIMEOUT (ms) overrides it.
import nodeTest from 'node:test';

export const SCENARIO_LIMIT_MS = Number(process.env.CANTRELA_E2E_TEST_TIMEOUT) || 10 * 60_000;

export default function test(name, options, fn) {
  if (typeof options === 'function') [fn, options] = [options, {}];
  return nodeTest(name, { timeout: SCENARIO_LIMIT_MS, ...options }, fn);
}

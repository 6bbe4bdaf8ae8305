// Diagnostics as the operator and the maker's services meet them: the crash report offered at
// the next start, the support dialog, and the usage events uploaded after the start.
import test from './lib/scenario.mjs';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, withApp } from './lib/app.mjs';
import { jsonBody, startFake } from './lib/fake.mjs';
import { goOnline } from './lib/page.mjs';
import { waitFor } from './lib/webdriver.mjs';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const byText = (tag, text) => `//${tag}[normalize-space(.)="${text}"]`;

// Dialogs fade in: their text reads empty until they show.
async function waitForText(session, selector, expected) {
  const el = await session.waitForElement(selector);
  await waitFor(async () => (await el.text()) === expected, { message: `${selector} to read ${expected}` });
  return el;
}

async function waitForFrame(app) {
  await app.session.waitForElement(byText('button', 'Louvor'));
}

function installationId(app) {
  return app.db("SELECT value FROM settings WHERE key = 'installation_id'")[0]?.value;
}

async function buildTimestamp(app) {
  const r = await app.invoke('get_build_timestamp');
  assert.equal(r.error, undefined, r.error);
  return r.value;
}

// A report as the previous run of an older version left it.
const REPORT = {
  report_id: '3f2b8c1e-9a4d-4e6f-8b1a-2c3d4e5f6a7b',
  error_message: 'índice fora do intervalo',
  error_details: 'índice fora do intervalo at src/lib/setup.cpp:42:7',
  action_log: [{ action: 'navigate_tab', details: '{"tab":"bible"}', timestamp: '2025-03-02T19:04:11.123+00:00' }],
  os_info: 'linux x86_64',
  timestamp: '2025-03-02T19:05:00.456+00:00',
  app_version: '0.3.1',
  phase: 'zarn-panic',
};

test('D6 a pending crash report is offered, fails to send, then is sent and removed', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  await fake.route({ method: 'POST', path: '/webhook/crash-report', status: 500 });

  const home = makeHome();
  mkdirSync(join(home, '.cantrela'));
  const file = join(home, '.cantrela', 'crash_report.json');
  writeFileSync(file, JSON.stringify(REPORT, null, 2));

  await withApp(t, { home, env: { CANTRELA_WEBHOOK_URL: fake.url } }, async (app) => {
    const s = app.session;
    await waitForFrame(app);
    await goOnline(app);
    const dialog = await s.waitForElement('[role="dialog"][aria-labelledby="crash-report-title"]');
    await waitForText(s, '#crash-report-title', 'Fechamento inesperado detectado');
    assert.ok(
      (await dialog.text()).includes(
        'A última execução do Cantrela foi encerrada de forma inesperada. Deseja enviar um relatório para nos ajudar a corrigir o problema?',
      ),
    );
    await (await s.findXPath(byText('summary', 'Ver dados que serão enviados'))).click();
    await s.waitFor(async () => (await dialog.text()).includes(`ID: ${REPORT.report_id}`), {
      message: 'the report id shown',
    });

    const send = await s.findXPath(byText('button', 'Enviar relatório'));
    await send.click();
    const alert = await s.waitForElement('[role="dialog"] [role="alert"]');
    assert.equal(await alert.text(), 'Erro ao enviar o relatório. Tente novamente.');
    await s.waitFor(async () => (await s.findXPath(byText('button', 'Enviar relatório'))).enabled(), {
      message: 'the send button enabled again',
    });
    assert.equal((await fake.requests({ path: '/webhook/crash-report' })).length, 1);
    assert.equal(readFileSync(file, 'utf8'), JSON.stringify(REPORT, null, 2), 'the report stays as it was');

    // The service answers again: a second press sends it.
    await fake.route({ method: 'POST', path: '/webhook/crash-report', status: 200 });
    await (await s.findXPath(byText('button', 'Enviar relatório'))).click();
    await s.waitFor(async () => (await s.findAll('[role="dialog"]')).length === 0, { message: 'the dialog to close' });
    const posts = await fake.requests({ path: '/webhook/crash-report' });
    assert.equal(posts.length, 2);
    const sent = posts[1];
    assert.equal(sent.method, 'POST');
    assert.match(sent.headers['content-type'], /^application\/json/);
    const body = jsonBody(sent);
    assert.deepEqual(Object.keys(body), ['installation_id', 'app_version', 'build_timestamp', 'report']);
    assert.match(body.installation_id, UUID_V4);
    assert.equal(body.installation_id, installationId(app));
    assert.equal(body.app_version, '0.3.1', "the report's own version");
    assert.equal(body.build_timestamp, await buildTimestamp(app));
    assert.deepEqual(body.report, REPORT);
    assert.ok(!existsSync(file), 'the report file is gone');
    assert.deepEqual(await app.invoke('check_crash_report'), { value: null });
  });
});

test('D7 "Suporte" sends the trimmed name and message and remembers the name', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  await fake.route({ method: 'HEAD', path: '/generate_204', status: 204 });
  await fake.route({ method: 'POST', path: '/webhook/feedback', status: 200 });

  const env = { CANTRELA_WEBHOOK_URL: fake.url, CANTRELA_CONNECTIVITY_URL: `${fake.url}/generate_204` };
  await withApp(t, { env }, async (app) => {
    const s = app.session;
    await waitForFrame(app);
    await (await s.findXPath(byText('button', 'Suporte'))).click();
    const dialog = await s.waitForElement('[role="dialog"][aria-labelledby="feedback-modal-title"]');
    await waitForText(s, '#feedback-modal-title', 'Suporte e Feedback');
    await fake.waitForRequests({ method: 'HEAD', path: '/generate_204' });
    assert.equal((await s.findAll(byText('*', 'Sem conexão com a internet'))).length, 0);

    const sendButton = () => s.findXPath(byText('button', 'Enviar'));
    assert.equal(await (await sendButton()).enabled(), false, 'nothing typed yet');
    await (await s.find('#feedback-name')).sendKeys('   Maria da Silva  ');
    await (await s.find('#feedback-message')).sendKeys('  O projetor apagou durante o culto.\n\n  ');
    await (await sendButton()).click();

    await s.waitForElement(byText('*', 'Feedback enviado com sucesso!'));
    assert.ok((await dialog.text()).includes('Obrigado por nos ajudar a melhorar o Cantrela.'));
    const [post] = await fake.waitForRequests({ method: 'POST', path: '/webhook/feedback' });
    const body = jsonBody(post);
    assert.deepEqual(Object.keys(body), [
      'installation_id',
      'app_version',
      'build_timestamp',
      'name',
      'message',
      'created_at',
    ]);
    assert.equal(body.name, 'Maria da Silva');
    assert.equal(body.message, 'O projetor apagou durante o culto.');
    assert.match(body.installation_id, UUID_V4);
    assert.equal(body.installation_id, installationId(app));
    assert.equal(body.app_version, '0.3.2');
    assert.equal(body.build_timestamp, await buildTimestamp(app));
    assert.match(body.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/);
    assert.deepEqual(app.db("SELECT value FROM settings WHERE key = 'feedback_user_name'"), [
      { value: 'Maria da Silva' },
    ]);

    // The thanks close the dialog after a moment; opened again it keeps the name only.
    await s.waitFor(async () => (await s.findAll('[role="dialog"]')).length === 0, { message: 'the dialog to close' });
    await (await s.findXPath(byText('button', 'Suporte'))).click();
    assert.equal(await (await s.waitForElement('#feedback-name')).property('value'), 'Maria da Silva');
    assert.equal(await (await s.find('#feedback-message')).property('value'), '');
  });
});

test('D8 the first upload after the start carries "app_opened"; the sent rows are marked', async (t) => {
  const fake = await startFake();
  t.after(() => fake.stop());
  await fake.route({ method: 'POST', path: '/webhook/telemetry', status: 200 });

  const env = { CANTRELA_WEBHOOK_URL: fake.url, CANTRELA_TELEMETRY_FIRST_DELAY_MS: 5000 };
  await withApp(t, { env }, async (app) => {
    await waitForFrame(app);
    await waitFor(
      () => app.db("SELECT count(*) AS n FROM telemetry_events WHERE event_type = 'boot.completed'")[0].n === 1,
      { message: 'boot.completed queued' },
    );
    // That nothing goes before the first delay is a matter of time, checked by the scheduler's unit
    // test: on a busy machine the start itself can outlast the delay.

    const [post] = await fake.waitForRequests({ method: 'POST', path: '/webhook/telemetry' });
    assert.match(post.headers['content-type'], /^application\/json/);
    const body = jsonBody(post);
    assert.deepEqual(Object.keys(body), ['installation_id', 'app_version', 'build_timestamp', 'events']);
    assert.match(body.installation_id, UUID_V4);
    assert.equal(body.app_version, '0.3.2');
    assert.equal(typeof body.build_timestamp, 'number');
    assert.equal(body.build_timestamp, await buildTimestamp(app));

    // The batch is what was queued when the delay ran out (on a busy machine, maybe not the
    // boot's end yet), oldest first.
    const opened = body.events.find((e) => e.event_type === 'app_opened');
    assert.ok(opened, JSON.stringify(body.events));
    assert.deepEqual(Object.keys(opened), ['event_id', 'event_type', 'payload', 'created_at']);
    assert.equal(opened.payload, '{"app_version":"0.3.2"}');
    assert.match(opened.created_at, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.equal(body.events[0].event_type, 'app_opened', 'oldest first');

    const ids = body.events.map((e) => e.event_id);
    const rows = app.db(`SELECT event_id, event_type, payload, created_at FROM telemetry_events
      WHERE event_id IN (${ids.map((id) => `'${id}'`).join(',')}) ORDER BY id`);
    assert.deepEqual(rows, body.events, 'the batch is the queue as stored');
    await waitFor(
      () =>
        app.db(`SELECT count(*) AS n FROM telemetry_events
      WHERE sent = 1 AND event_id IN (${ids.map((id) => `'${id}'`).join(',')})`)[0].n === ids.length,
      { message: 'the uploaded rows marked sent' },
    );
    assert.equal(installationId(app), body.installation_id);
    assert.equal(
      app.db('SELECT count(*) AS n FROM telemetry_events WHERE sent = 1')[0].n,
      ids.length,
      'only the batch is marked',
    );
  });
});

// A phone host for the page tests. It opens the page without the desktop shell and speaks the
// message bridge from a MessageChannel inside the page: the "vkt-bridge" opening message, calls
// answered by id, and events. The phone's own calls (pick_disc, retry_import, delete_original...) are
// answered as the test scripts them; every other call goes to a real `velmoor-quenra --stdio`, so
// settings and the rest stay real. The snapshot comes back with the phone's capabilities.
'use strict';

const { openPage, Launcher } = require('./harness');

// What an Android phone offers the page.
const PHONE_CAPS = ['patch-notes', 'touch-settings', 'touch-editor', 'help', 'share-log', 'disc-import'];

// Runs in the page: the host's end of the channel, handing every message to the test.
function openChannel() {
  const channel = new MessageChannel();
  window.__phonePort = channel.port1;
  channel.port1.onmessage = (event) => window.__phoneReceive(event.data);
  window.postMessage('vkt-bridge', '*', [channel.port2]);
}

// Opens the page on a phone. Options: caps (the phone's capability list), snapshot (members laid over
// every snapshot answer; its settings are laid over the real settings), answers (call name to
// function, as answer() below, in place before the page's start), and openPage's viewport,
// languages, files and env. The phone, once open:
//   answer(name, run): run(args) answers that call from now on: its value (or a promise of it), or
//     what it throws (a coded error or text) as the call's error; an answer stays until replaced.
//   send(event, payload), importEvent(payload): events to the page.
//   calls: every call the page made, in order, as { call, args }; called(name): those of one name.
//   idle(): waits until the page has taken every answer and event sent so far.
async function openPhone(options = {}) {
  const harness = await openPage({ viewport: { width: 600, height: 800 }, ...options, shell: false });
  const launcher = new Launcher(harness.dir, options.env);
  const phone = {
    harness,
    page: harness.page,
    launcher,
    calls: [],
    caps: options.caps || PHONE_CAPS,
    snapshot: options.snapshot || {},
    answers: new Map(Object.entries(options.answers || {})),
    unanswered: 0,
  };

  const post = (message) => harness.page.evaluate((text) => window.__phonePort.postMessage(text), JSON.stringify(message));

  async function answer(name, args) {
    const run = phone.answers.get(name);
    if (run) {
      try {
        return { ok: true, value: await run(args) };
      } catch (error) {
        return { ok: false, error };
      }
    }
    const reply = await launcher.call(name, args);
    if (name !== 'snapshot' || !reply.ok) return reply;
    const { settings, ...rest } = phone.snapshot;
    const value = { ...reply.value, game_found: true, disc_problem: null, disc_problem_code: null, caps: phone.caps, ...rest };
    value.settings = { ...reply.value.settings, ...settings };
    return { ok: true, value };
  }

  await harness.page.exposeBinding('__phoneReceive', (_source, text) => {
    const message = JSON.parse(text);
    phone.calls.push({ call: message.call, args: message.args });
    phone.unanswered += 1;
    answer(message.call, message.args)
      .then((reply) => post({ id: message.id, ...reply }))
      .catch(() => {})
      .finally(() => {
        phone.unanswered -= 1;
      });
  });
  launcher.onEvent = (event, payload) => phone.send(event, payload).catch(() => {});

  phone.answer = (name, run) => {
    phone.answers.set(name, run);
  };
  phone.send = (event, payload) => post({ event, payload });
  phone.importEvent = (payload) => phone.send('disc-import', payload);
  phone.called = (name) => phone.calls.filter((c) => c.call === name);
  // Resolves once every call so far is answered and the page has taken the answers and events sent.
  phone.idle = async () => {
    do {
      while (phone.unanswered > 0) await new Promise((resolve) => setTimeout(resolve, 10));
      await harness.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 20)));
    } while (phone.unanswered > 0);
  };
  phone.close = async () => {
    // The page first, so no call reaches the native side after its input has ended.
    await harness.page.context().close();
    await launcher.close();
    await harness.close();
  };

  await harness.page.evaluate(openChannel);
  return phone;
}

module.exports = { openPhone, PHONE_CAPS };

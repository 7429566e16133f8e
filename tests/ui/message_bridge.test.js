// The message bridge of phone and tablet hosts: the page without a desktop shell, and a host made
// of a MessageChannel inside the page that opens the bridge with the window message "vkt-bridge".
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, closeBrowser } = require('./harness');

test.after(closeBrowser);

// Runs in the page: the host's side of a channel, recording every message it receives.
function hostSetup() {
  window.outcome = (promise) =>
    promise.then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error }),
    );
  window.openChannel = () => {
    const channel = new MessageChannel();
    const host = { port: channel.port1, got: [] };
    channel.port1.onmessage = (event) => host.got.push(JSON.parse(event.data));
    window.postMessage('vkt-bridge', '*', [channel.port2]);
    return host;
  };
}

// Waits until predicate(arg) holds in the page.
async function inPageUntil(page, predicate, arg) {
  await page.waitForFunction(predicate, arg, { timeout: 5000 });
}

test('calls made before the channel go out in order once it opens; a second opening is ignored', async () => {
  const h = await openPage({ shell: false });
  try {
    await h.page.evaluate(hostSetup);
    await h.page.evaluate(() => {
      window.early = [
        window.outcome(bridge.call('snapshot')),
        window.outcome(bridge.call('save_setting', { key: 'fps', value: '60' })),
        window.outcome(bridge.call('open_link', { url: 'discord' })),
      ];
      window.readyYet = false;
      bridge.ready.then(() => {
        window.readyYet = true;
      });
    });
    assert.equal(await h.page.evaluate(() => window.readyYet), false);

    await h.page.evaluate(() => {
      window.host = window.openChannel();
      window.intruder = window.openChannel();
    });
    await inPageUntil(h.page, () => window.readyYet && window.host.got.length >= 5);
    const first = await h.page.evaluate(() => window.host.got.slice(0, 5));
    // The page's start asks its first two questions while its scripts load, before any other call.
    assert.deepEqual(first, [
      { id: 1, call: 'snapshot', args: {} },
      { id: 2, call: 'settings_schema', args: {} },
      { id: 3, call: 'snapshot', args: {} },
      { id: 4, call: 'save_setting', args: { key: 'fps', value: '60' } },
      { id: 5, call: 'open_link', args: { url: 'discord' } },
    ]);

    // Later calls take the next ids on the first channel; the second opening got nothing.
    await h.page.evaluate(() => {
      window.late = window.outcome(bridge.call('server_status'));
    });
    await inPageUntil(h.page, () => window.host.got.some((m) => m.call === 'server_status'));
    const { late, intruder } = await h.page.evaluate(() => ({
      late: window.host.got.find((m) => m.call === 'server_status'),
      intruder: window.intruder.got,
    }));
    assert.ok(late.id > 5);
    assert.deepEqual(intruder, []);
  } finally {
    await h.close();
  }
});

test('answers are matched by id in any order; unknown ids, bad JSON and null change nothing', async () => {
  const h = await openPage({ shell: false });
  try {
    await h.page.evaluate(hostSetup);
    const results = await h.page.evaluate(async () => {
      const host = window.openChannel();
      await bridge.ready;
      const a = window.outcome(bridge.call('one'));
      const b = window.outcome(bridge.call('two'));
      const c = window.outcome(bridge.call('three'));
      await new Promise((resolve) => setTimeout(resolve, 50));
      const ids = {};
      for (const m of host.got) ids[m.call] = m.id;
      const post = (m) => host.port.postMessage(typeof m === 'string' ? m : JSON.stringify(m));
      post({ id: ids.three, ok: true, value: 3 });
      post('{not json');
      post('null');
      host.port.postMessage(null);
      post({ id: 0, ok: true, value: 'the safety net has no answer to wait for' });
      post({ id: 9999, ok: false, error: 'nobody asked' });
      post({ id: ids.one, ok: false, error: { code: 'disc.problem.noPicker', params: {} } });
      post({ id: ids.one, ok: true, value: 'a second answer to one' });
      // A host may also send an already structured object.
      host.port.postMessage({ id: ids.two, ok: true, value: { n: 2 } });
      return Promise.all([a, b, c]);
    });
    assert.deepEqual(results, [
      { ok: false, error: { code: 'disc.problem.noPicker', params: {} } },
      { ok: true, value: { n: 2 } },
      { ok: true, value: 3 },
    ]);
    assert.deepEqual(h.errors, []);
  } finally {
    await h.close();
  }
});

test('events reach every handler of their name in order until it is removed', async () => {
  const h = await openPage({ shell: false });
  try {
    await h.page.evaluate(hostSetup);
    const seen = await h.page.evaluate(async () => {
      const host = window.openChannel();
      await bridge.ready;
      const seen = [];
      const offA = await bridge.on('game-exited', (p) => seen.push(['a', p.played]));
      await bridge.on('game-exited', (p) => seen.push(['b', p.played]));
      await bridge.on('disc-progress', (p) => seen.push(['disc', p.done]));
      const tick = () => new Promise((resolve) => setTimeout(resolve, 30));
      host.port.postMessage(JSON.stringify({ event: 'game-exited', payload: { played: 61 } }));
      host.port.postMessage(JSON.stringify({ event: 'disc-progress', payload: { done: 3, total: 7 } }));
      await tick();
      offA();
      host.port.postMessage(JSON.stringify({ event: 'game-exited', payload: { played: 62 } }));
      await tick();
      return seen;
    });
    assert.deepEqual(seen, [
      ['a', 61],
      ['b', 61],
      ['disc', 3],
      ['b', 62],
    ]);
  } finally {
    await h.close();
  }
});

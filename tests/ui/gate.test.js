// The handoff gate with the real native side: PLAY waits for settings writes and operations, goes
// once, and once sent refuses later changes. (In an empty game folder `play` fails to start vkt.exe,
// which is all the gate needs: a handoff that settles.)
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, started, closeBrowser } = require('./harness');

const STUCK = { code: 'footer.handoffStuck', params: {} };
const BUSY = { code: 'footer.handoffBusy', params: {} };

test.after(closeBrowser);

// Runs in the page: a promise's outcome as a plain value.
async function pageSetup(page) {
  await page.evaluate(() => {
    window.outcome = (promise) =>
      promise.then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error }),
      );
  });
}

async function open() {
  const h = await openPage();
  await started(h);
  await pageSetup(h.page);
  return h;
}

function only(h, names) {
  return h.calls().filter((name) => names.includes(name));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('PLAY pressed twice is one handoff: play goes once and both presses get its result', async () => {
  const h = await open();
  try {
    const [first, second, same] = await h.page.evaluate(async () => {
      const a = bridge.call('play', {});
      const b = bridge.call('play', { edit_touch_layout: true });
      return [await window.outcome(a), await window.outcome(b), a === b];
    });
    assert.deepEqual(only(h, ['play']), ['play']);
    assert.ok(same);
    assert.deepEqual(second, first);
    assert.equal(first.ok, false);
    assert.equal(first.error.code, 'native.game.cantStart');
    assert.match(first.error.message, /^can't start vkt\.exe: /);

    // A handoff that failed leaves the gate idle: writes and operations go again.
    const after = await h.page.evaluate(() =>
      window.outcome(bridge.operation(() => bridge.call('save_setting', { key: 'fps', value: '30' }))),
    );
    assert.equal(after.ok, true, JSON.stringify(after));
    assert.deepEqual(only(h, ['play', 'save_setting']), ['play', 'save_setting']);
  } finally {
    await h.close();
  }
});

test('PLAY while a save is unanswered goes right after the save answers', async () => {
  const h = await open();
  try {
    const release = h.hold('save_setting');
    await h.page.evaluate(() => {
      window.save = window.outcome(bridge.call('save_setting', { key: 'fps', value: '60' }));
      window.play = window.outcome(bridge.call('play'));
    });
    await sleep(400);
    assert.deepEqual(only(h, ['play', 'save_setting']), [], 'nothing goes while the save is held');
    release();
    const [save, play] = await h.page.evaluate(() => Promise.all([window.save, window.play]));
    assert.equal(save.ok, true, JSON.stringify(save));
    assert.equal(play.ok, false);
    assert.deepEqual(only(h, ['play', 'save_setting']), ['save_setting', 'play']);
  } finally {
    await h.close();
  }
});

test('a save unanswered for 5000 ms makes PLAY fail as stuck and sends nothing; PLAY again waits for it', async () => {
  const h = await open();
  try {
    const release = h.hold('save_setting');
    const stuck = await h.page.evaluate(async () => {
      window.save = window.outcome(bridge.call('save_setting', { key: 'fps', value: '60' }));
      const began = performance.now();
      const result = await window.outcome(bridge.call('play'));
      return { result, waited: performance.now() - began, text: t(result.error.code) };
    });
    assert.deepEqual(stuck.result, { ok: false, error: STUCK });
    assert.ok(stuck.waited >= 4900, `waited ${stuck.waited} ms`);
    assert.equal(stuck.text, "A setting is still being saved, so the game didn't start. Try again in a moment.");
    assert.deepEqual(only(h, ['play']), []);

    await h.page.evaluate(() => {
      window.again = window.outcome(bridge.call('play'));
    });
    await sleep(300);
    assert.deepEqual(only(h, ['play']), [], 'the second press waits for the same save');
    release();
    const again = await h.page.evaluate(() => window.again);
    assert.equal(again.ok, false);
    assert.match(again.error.message, /^can't start/);
    assert.deepEqual(only(h, ['play', 'save_setting']), ['save_setting', 'play']);
  } finally {
    await h.close();
  }
});

test('changes during a handoff: an operation is refused while it waits, a write once it is sent', async () => {
  const h = await open();
  try {
    const releaseSave = h.hold('save_setting');
    const waiting = await h.page.evaluate(async () => {
      window.save = window.outcome(bridge.call('save_setting', { key: 'fps', value: '60' }));
      window.play = window.outcome(bridge.call('play'));
      let ran = false;
      const refused = await window.outcome(
        bridge.operation(async () => {
          ran = true;
        }),
      );
      return { refused, ran, text: t(refused.error.code) };
    });
    assert.deepEqual(waiting.refused, { ok: false, error: BUSY });
    assert.equal(waiting.ran, false);
    assert.equal(waiting.text, "The game is starting: this change wasn't saved.");

    // Sent but unanswered: a write is refused and never reaches the native side.
    const releasePlay = h.hold('play');
    releaseSave();
    await h.page.evaluate(() => window.save);
    for (let i = 0; i < 50 && !h.asked.includes('play'); i++) await sleep(20);
    assert.ok(h.asked.includes('play'));
    const write = await h.page.evaluate(() => window.outcome(bridge.call('save_setting', { key: 'fps', value: '30' })));
    assert.deepEqual(write, { ok: false, error: BUSY });
    releasePlay();
    await h.page.evaluate(() => window.play);
    assert.deepEqual(only(h, ['play', 'save_setting']), ['save_setting', 'play']);
  } finally {
    await h.close();
  }
});

test('an operation running when the handoff began completes, writes and all, before the handoff goes', async () => {
  const h = await open();
  try {
    await h.page.evaluate(() => {
      window.log = [];
      let finish;
      const paused = new Promise((resolve) => {
        finish = resolve;
      });
      window.finish = finish;
      window.op = window.outcome(
        bridge.operation(async () => {
          await paused;
          await bridge.call('save_setting', { key: 'fps', value: '30' });
          await bridge.call('save_setting', { key: 'vsync', value: '1' });
          window.log.push('operation');
        }),
      );
      window.play = window.outcome(bridge.call('play')).then((result) => {
        window.log.push('play');
        return result;
      });
    });
    await sleep(300);
    assert.deepEqual(only(h, ['play', 'save_setting']), []);
    await h.page.evaluate(() => window.finish());
    const [op, play, log] = await h.page.evaluate(async () => [await window.op, await window.play, window.log]);
    assert.equal(op.ok, true, JSON.stringify(op));
    assert.equal(play.ok, false);
    assert.deepEqual(log, ['operation', 'play']);
    assert.deepEqual(only(h, ['play', 'save_setting']), ['save_setting', 'save_setting', 'play']);
    assert.deepEqual(
      h.sent.filter((c) => c.call === 'save_setting').map((c) => c.args.key),
      ['fps', 'vsync'],
    );
  } finally {
    await h.close();
  }
});

// Rows stay true: what a change touches is redrawn, on the page shown and on the pages drawn
// hidden, with the real native side (the stand-in game, a release source on loopback).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { closeBrowser } = require('./harness');
const { releaseSource } = require('./release_source');
const { discImage, openPlay, footerView, footerReads, gameStarts } = require('./helpers');

test.after(closeBrowser);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const PHONE = ['pc-settings', 'help', 'touch-settings', 'share-log', 'disc-import'];

async function openTab(h, id) {
  await h.page.click('.nav [data-page="settings"]');
  await h.page.click(`#tabs [data-tab="${id}"]`);
}

function rowText(h, key) {
  return h.page.evaluate((k) => {
    const row = document.querySelector(`#rows .row[data-row="${k}"]`);
    const field = row.querySelector('input');
    return { hint: row.querySelector('.hint') ? row.querySelector('.hint').textContent : null, field: field ? field.value : null };
  }, key);
}

// Each case: its name, how the page is opened, and the steps with what they must leave.
const CASES = [
  [
    'a run that reports a lower scale: Settings opened afterwards shows the new Resolution hint',
    () => ({
      settings: { iso: discImage('reference'), auto_update: 'off', scale: '6' },
      env: { VKT_STANDIN_LOG: 'gs native: resolution scale 4x, capped: 6x asked; this GPU allows up to 4x\\n' },
    }),
    async (h) => {
      await openTab(h, 'graphics');
      assert.equal((await rowText(h, 'scale')).hint, "How sharp the 3D picture is drawn. 1x is the PS2's own.");
      await h.page.click('.nav [data-page="play"]');
      await h.page.click('#primary');
      while (gameStarts(h).length === 0) await sleep(50);
      // The run's report is read with the snapshot the game's end brings.
      while (!h.calls().slice(h.calls().indexOf('play')).includes('snapshot')) await sleep(50);
      await sleep(200);
      await h.page.click('.nav [data-page="settings"]');
      assert.equal((await rowText(h, 'scale')).hint, 'Your GPU allows up to 4x; 6x runs at 4x');
    },
  ],
  [
    "the rider name saved from the card: the Online tab's field shows it",
    () => ({ settings: { iso: discImage('reference'), auto_update: 'off' } }),
    async (h) => {
      await openTab(h, 'online');
      assert.equal((await rowText(h, 'name')).field, '');
      await h.page.click('.nav [data-page="play"]');
      await h.page.click('#rider');
      await h.page.keyboard.type('ab-cd');
      await h.page.keyboard.press('Enter');
      await footerReads(h, /AB-CD/);
      await h.page.click('.nav [data-page="settings"]');
      assert.equal((await rowText(h, 'name')).field, 'AB-CD');
    },
  ],
  [
    'Updates set to Off and back to Ask by Reset tab: the footer follows each time',
    (source) => ({ settings: { iso: discImage('reference') }, env: { VKT_UPDATE_URL: source.url } }),
    async (h) => {
      await h.page.waitForFunction(() => state.updateStage === 'failed');
      assert.deepEqual((await h.page.evaluate(footerView)).secondary.text, 'Retry');
      await openTab(h, 'game');
      await h.page.click('#rows .row[data-row="auto_update"] [data-value="off"]');
      await footerReads(h, 'Version 0.8.12. Update checks are off.');
      assert.equal((await h.page.evaluate(footerView)).secondary, null);
      await h.page.click('#reset-tab');
      await h.page.waitForFunction(() => state.updateStage === 'failed');
      await footerReads(h, /^Couldn't reach your update source/);
      assert.deepEqual((await h.page.evaluate(footerView)).secondary.text, 'Retry');
    },
  ],
  [
    "a good disc chosen while the update check has failed: the flash stands without the check's Retry",
    (source) => ({ env: { VKT_UPDATE_URL: source.url } }),
    async (h) => {
      await h.page.waitForFunction(() => state.updateStage === 'failed');
      h.answerDialog(discImage('reference'));
      await h.page.click('#primary');
      await footerReads(h, 'Disc image checked and saved');
      assert.equal((await h.page.evaluate(footerView)).secondary, null);
      await footerReads(h, /^Couldn't reach your update source/);
      assert.deepEqual((await h.page.evaluate(footerView)).secondary.text, 'Retry');
    },
  ],
];

for (const [name, options, steps] of CASES) {
  test(name, async (t) => {
    const source = await releaseSource({ failWith: 500 });
    t.after(() => source.close());
    const h = await openPlay(options(source));
    try {
      await steps(h);
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  });
}

// A phone host's snapshot can fail when the app comes back; the native side here answers every
// snapshot, so the host's transport refuses this one.
test('resumed whose snapshot fails: starting has ended all the same, PLAY is back', async () => {
  const h = await openPlay({ settings: { iso: discImage('reference'), auto_update: 'off' }, snapshot: { caps: PHONE } });
  try {
    await h.page.click('#primary');
    await footerReads(h, 'Starting the game…');
    await h.page.evaluate(() => {
      const shell = window.__VKT_SHELL__;
      const invoke = shell.invoke;
      shell.invoke = (name, args) => (name === 'snapshot' ? Promise.reject(new Error('the app is gone')) : invoke(name, args));
      window.__vktDeliver('resumed', {});
    });
    const view = await h.page.evaluate(footerView);
    assert.notEqual(view.status, 'Starting the game…');
    assert.deepEqual(view.primary, { text: 'Play', icon: 'i-play', disabled: false, solid: true });
  } finally {
    await h.close();
  }
});

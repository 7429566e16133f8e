// The safety net: what the player sees when the launcher's page cannot start.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, started, closeBrowser } = require('./harness');

test.after(closeBrowser);

const ANDROID_79 =
  'Mozilla/5.0 (Linux; Android 9; Pixel 3) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/79.0.3945.136 Mobile Safari/537.36';
const ANDROID_80 = ANDROID_79.replace('Chrome/79.0.3945.136', 'Chrome/80.0.3987.99');

function screens(page) {
  return page.$$eval('.boot-fail', (boxes) =>
    boxes.map((box) => ({
      title: box.querySelector('h1').textContent,
      text: box.querySelector('p').textContent,
      button: box.querySelector('button.btn.primary') ? box.querySelector('button').textContent : null,
    })),
  );
}

async function throwLater(page, message) {
  await page.evaluate((m) => {
    setTimeout(() => {
      throw new Error(m);
    });
  }, message);
  await page.waitForTimeout(100);
}

test('a start that fails shows one screen with the failure, and a later error adds none', async () => {
  const h = await openPage({ files: { 'lang/en.json': { status: 404, body: 'gone' } } });
  try {
    await started(h);
    assert.deepEqual(await screens(h.page), [
      { title: 'The launcher could not start', text: 'lang/en.json: 404', button: null },
    ]);
    assert.deepEqual(await h.page.evaluate(() => [vktBoot.started, vktBoot.stopped]), [false, true]);
    await throwLater(h.page, 'a second failure');
    assert.equal((await screens(h.page)).length, 1);
  } finally {
    await h.close();
  }
});

test('a script that does not parse still gets the screen, with the parser message', async () => {
  const h = await openPage({ files: { 'state.js': { body: 'const state = ;\n' } } });
  try {
    await h.page.waitForSelector('.boot-fail');
    const [screen] = await screens(h.page);
    assert.equal(screen.title, 'The launcher could not start');
    assert.match(screen.text, /Unexpected token/);
  } finally {
    await h.close();
  }
});

test('an error after the start has finished shows no screen', async () => {
  const h = await openPage();
  try {
    await started(h);
    assert.deepEqual(await h.page.evaluate(() => [vktBoot.started, vktBoot.stopped]), [true, false]);
    await throwLater(h.page, 'after the start');
    await h.page.evaluate(() => {
      Promise.reject(new Error('a rejection after the start'));
    });
    await h.page.waitForTimeout(100);
    assert.deepEqual(await screens(h.page), []);
  } finally {
    await h.close();
  }
});

test('Android: an old WebView is asked to update at once, and its button sends the one call', async () => {
  const h = await openPage({ shell: false, userAgent: ANDROID_79 });
  try {
    assert.deepEqual(await screens(h.page), [
      {
        title: 'Update Android System WebView',
        text:
          'The launcher needs a newer Android System WebView. Update it in the Play Store ' +
          '(your version: 79, needed: 80), then open Velmoor Quenra again.',
        button: 'Open the Play Store',
      },
    ]);
    assert.ok(await h.page.evaluate(() => document.documentElement.classList.contains('touch')));
    // Pressed before the host's channel exists, the call waits for it, then goes with id 0.
    await h.page.click('.boot-fail button');
    const got = await h.page.evaluate(async () => {
      const channel = new MessageChannel();
      const got = [];
      channel.port1.onmessage = (event) => got.push(JSON.parse(event.data));
      window.postMessage('vkt-bridge', '*', [channel.port2]);
      await new Promise((resolve) => setTimeout(resolve, 100));
      return got.filter((m) => m.id === 0);
    });
    assert.deepEqual(got, [{ id: 0, call: 'open_link', args: { url: 'webview' } }]);
  } finally {
    await h.close();
  }
});

test('Android: a failure on a current WebView names its version', async () => {
  const h = await openPage({ shell: false, userAgent: ANDROID_80, files: { 'i18n.js': { body: 'const = 1;' } } });
  try {
    await h.page.waitForSelector('.boot-fail');
    const [screen] = await screens(h.page);
    assert.equal(screen.title, 'The launcher could not start');
    assert.match(screen.text, / \(Android System WebView 80\)$/);
  } finally {
    await h.close();
  }
});

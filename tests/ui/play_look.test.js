// Screenshots of the Play page and its footer at the desktop size, a narrow and a short screen, in
// English and German: the first-run view, the ready view and the footer of a running game. Nothing
// may leave its box or the window, and no two parts may overlap.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { closeBrowser } = require('./harness');
const { discImage, openPlay, restart, footerReads } = require('./helpers');
const { overflowing, overlapping } = require('./page_checks');

test.after(closeBrowser);

const SIZES = [
  ['desktop', 960, 600],
  ['narrow', 600, 800],
  ['short', 900, 480],
];

// The parts of the screen that must not cover each other.
const PARTS = ['.rail', '.home:not([hidden])', '.notes .note', '.facts .fact', '.foot .status', '.foot .btn'];

async function shoot(h, view, language) {
  for (const [size, width, height] of SIZES) {
    await h.page.setViewportSize({ width, height });
    await h.page.evaluate(() => document.fonts.ready);
    const name = `play-${view}-${size}-${language}`;
    await h.screenshot(name);
    assert.deepEqual(await h.page.evaluate(overflowing), [], name);
    assert.deepEqual(await h.page.evaluate(overlapping, PARTS), [], name);
  }
}

for (const [language, languages, running] of [
  ['en', ['en-US'], 'The game is running. The launcher comes back when it closes.'],
  ['de', ['de-DE'], 'Das Spiel läuft. Der Launcher kommt zurück, wenn es beendet wird.'],
]) {
  test(`the Play page's views and the running footer (${language})`, async () => {
    const h = await openPlay({
      languages,
        played: 4000,
      settings: { auto_update: 'off', name: 'ADA' },
      env: { VKT_STANDIN_RUN_MS: '60000' },
    });
    try {
      await shoot(h, 'first-run', language);
      await h.launcher.call('save_setting', { key: 'iso', value: discImage('modified', 'Velmoor Torvane (USA) dump') });
      await restart(h);
      await h.page.waitForFunction(() => state.discCheck && 'usa' in state.discCheck);
      await shoot(h, 'ready', language);
      await h.page.click('#primary');
      await footerReads(h, running);
      await shoot(h, 'running', language);
      await h.page.click('#secondary');
      await shoot(h, 'close-question', language);
      await h.page.click('#danger');
    } finally {
      await h.close();
    }
  });
}

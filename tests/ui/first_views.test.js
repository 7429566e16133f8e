// The views a new player meets first (no disc chosen yet; ready, with the update check offline; the
// Controls tab) in English, German and Japanese, in the window sizes of the usual screens (a
// 960 x 600 window; a 900 x 480 screen; a 600 x 800 screen, where the window is 600 x 600): PLAY
// and the window's buttons stay in view, and the launcher's own words are the player's language.
// Their screenshots are the ones to look at after a change of the page or its words.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { closeBrowser } = require('./harness');
const { discImage, openPlay, footerView, waitFor } = require('./helpers');

test.after(closeBrowser);

const SIZES = [
  { width: 960, height: 600 },
  { width: 900, height: 480 },
  { width: 600, height: 600 },
];
const LANGUAGES = ['en', 'de', 'ja'];

// A host name that never resolves: the start's update check finds no network.
const OFFLINE = { VKT_UPDATE_URL: 'http://launcher-offline.invalid/latest.json' };

// Runs in the page: the Controls tab of the Settings page.
function openControls() {
  show('settings');
  state.tab = state.tabs.findIndex((tab) => tab.id === 'controls');
  renderTabs();
  renderRows();
}

// Runs in the page: the controls that must stay reachable and whether each is whole in the view.
function reachable() {
  const inView = (id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return box.width > 0 && box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
  };
  return { primary: inView('primary'), close: inView('win-close'), minimize: inView('win-min') };
}

const VIEWS = [
  ['first-run', { env: OFFLINE, settings: { auto_update: 'ask' } }, null],
  ['ready-offline', { env: OFFLINE, settings: { iso: discImage('reference'), auto_update: 'ask' } }, null],
  ['controls', { env: OFFLINE, settings: { iso: discImage('reference'), auto_update: 'ask' } }, openControls],
];

for (const [view, options, then] of VIEWS) {
  test(`${view}: in view at three sizes, in the player's language`, async () => {
    const english = new Map();
    for (const code of LANGUAGES) {
      for (const size of SIZES) {
        const h = await openPlay({ ...options, languages: [code], viewport: size });
        try {
          // The start's update check has answered (offline) or is not needed for this view.
          await waitFor(() => h.page.evaluate(() => state.updateStage !== 'checking' && state.updateStage !== 'idle'));
          if (then) {
            await h.page.evaluate(then);
            await h.page.waitForSelector('#rows .slot');
          }
          await h.page.evaluate(() => document.fonts.ready);
          const where = `${view} ${code} ${size.width}x${size.height}`;
          assert.deepEqual(await h.page.evaluate(reachable), { primary: true, close: true, minimize: true }, where);
          const status = (await h.page.evaluate(footerView)).status;
          assert.ok(status.length > 0, where);
          if (code === 'en') english.set(size.width, status);
          else assert.notEqual(status, english.get(size.width), `${where}: the footer is left in English`);
          await h.screenshot(`first-views-${view}-${code}-${size.width}x${size.height}`);
          assert.deepEqual(h.errors, []);
        } finally {
          await h.close();
        }
      }
    }
  });
}

// The Settings tabs as a player sees them, in English and in German (long labels), at the desktop
// window's size and on a narrow screen: no label runs under its control, no text leaves its box.
// Screenshots land in build/ui-screenshots/ for a person to look at.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openPage, started, closeBrowser } = require('./harness');
const { STAND_IN } = require('./helpers');

test.after(closeBrowser);

// Runs in the page: every row whose label and hint reach into its control, and every text of the
// Settings page wider than its box or outside the window.
function collisions() {
  const problems = [];
  for (const row of document.querySelectorAll('#rows .row')) {
    const label = row.querySelector('.label');
    const control = row.querySelector('.control');
    if (!label || !control) continue;
    const a = label.getBoundingClientRect();
    const b = control.getBoundingClientRect();
    const where = row.getAttribute('data-row');
    if (a.right > b.left + 0.5 && a.bottom > b.top + 0.5) problems.push(`${where}: the label runs under the control`);
    if (b.right > innerWidth + 1) problems.push(`${where}: the control leaves the window`);
  }
  const page = document.getElementById('page-settings');
  const walker = document.createTreeWalker(page, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.nodeValue.trim()) continue;
    let box = node.parentElement;
    if (!box || box.closest('[hidden], option') || !box.getClientRects().length) continue;
    while (box.parentElement && getComputedStyle(box).display === 'inline') box = box.parentElement;
    const style = getComputedStyle(box);
    const range = document.createRange();
    range.selectNodeContents(node);
    const rect = range.getBoundingClientRect();
    const name = `"${node.nodeValue.trim().slice(0, 40)}"`;
    if (rect.left < -1 || rect.right > innerWidth + 1) problems.push(`${name} leaves the window`);
    if (style.overflowX !== 'auto' && box.scrollWidth > box.clientWidth + 1) {
      problems.push(`${name} is wider than its box (${box.scrollWidth} > ${box.clientWidth})`);
    }
  }
  return problems;
}

// language, the device's languages, width, height, the tabs to draw
const VIEWS = [
  ['en', ['en-US'], 960, 600, ['graphics', 'display', 'game', 'controls', 'online']],
  ['de', ['de-DE'], 960, 600, ['graphics', 'display', 'game', 'controls', 'online']],
  ['en', ['en-US'], 600, 800, ['graphics']],
  ['de', ['de-DE'], 600, 800, ['graphics']],
];

for (const [code, languages, width, height, tabs] of VIEWS) {
  test(`the Settings tabs at ${width} x ${height} in ${code}`, async () => {
    // A game folder as a player's, so the footer shows its usual row.
    const prepare = async (harness) => fs.copyFileSync(STAND_IN, path.join(harness.launcher.gameDir, 'vkt.exe'));
    const h = await openPage({ viewport: { width, height }, languages, prepare });
    try {
      await started(h);
      await h.page.click('.nav button[data-page="settings"]');
      await h.page.evaluate(() => document.fonts.ready);
      for (const id of tabs) {
        await h.page.click(`#tabs [data-tab="${id}"]`);
        await h.page.evaluate(() => {
          document.getElementById('page-settings').scrollTop = 0;
        });
        const name = `settings-${id}-${width}x${height}-${code}`;
        await h.screenshot(name);
        assert.deepEqual(await h.page.evaluate(collisions), [], name);
        const scrolls = await h.page.evaluate(() => {
          const page = document.getElementById('page-settings');
          page.scrollTop = page.scrollHeight;
          return page.scrollTop > 0;
        });
        if (scrolls) await h.screenshot(`${name}-end`);
      }
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  });
}

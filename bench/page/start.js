#!/usr/bin/env node
// Measures the page's start in headless Chromium against the real native side: from navigation to
// the primary button focused (the snapshot, the language and the settings schema answered, the
// Play page and footer drawn), against a bare load of the same index.html that runs no script but
// the bridge, in the same run. Prints both medians and their ratio.
// Usage: node bench/page/start.js [ROUNDS]   (needs build/dev, or VKT_LAUNCHER_EXE)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { openPage, started, closeBrowser, UI } = require('../../tests/ui/harness');

const ROUNDS = Number(process.argv[2]) || 20;

// The same markup, style sheet and fonts, with every script but the bridge taken out.
function bareIndex() {
  const html = fs.readFileSync(path.join(UI, 'index.html'), 'utf8');
  return html.replace(/<script src="(?!bridge\.js)[^"]*"><\/script>\n?/g, '');
}

// Runs before the page's scripts: the time the primary button is given the focus (a headless page
// without the window's focus fires no focus event), and the load event's.
function stamp() {
  window.addEventListener('load', () => (window.benchLoad = performance.now()));
  const focus = HTMLElement.prototype.focus;
  HTMLElement.prototype.focus = function (...args) {
    const result = focus.apply(this, args);
    if (this.id === 'primary' && !window.benchStart) window.benchStart = performance.now();
    return result;
  };
}

async function timed(h, file, ready) {
  await h.page.goto(h.url + file);
  await h.page.waitForFunction(ready);
  return h.page.evaluate(ready);
}

function median(list) {
  const sorted = list.slice().sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function main() {
  const h = await openPage({ files: { 'bare.html': { body: bareIndex() } } });
  try {
    await started(h);
    await h.page.addInitScript(stamp);
    const full = [];
    const bare = [];
    // One round of each first, so that the browser's caches are as warm for both.
    await timed(h, 'index.html', () => window.benchStart);
    await timed(h, 'bare.html', () => window.benchLoad);
    for (let round = 0; round < ROUNDS; round += 1) {
      full.push(await timed(h, 'index.html', () => window.benchStart));
      bare.push(await timed(h, 'bare.html', () => window.benchLoad));
    }
    const start = median(full);
    const load = median(bare);
    console.log(`page start to the primary button focused: ${start.toFixed(1)} ms (median of ${ROUNDS})`);
    console.log(`bare load of index.html with the bridge alone: ${load.toFixed(1)} ms (median of ${ROUNDS})`);
    console.log(`ratio: ${(start / load).toFixed(2)}`);
  } finally {
    await h.close();
    await closeBrowser();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

#!/usr/bin/env node
// Measures the page's start in headless Chromium against the real native side: from navigation to
// the primary button focused (the snapshot, the language and the settings schema answered, the
// Play page and footer drawn), against a bare load of the same index.html that runs no script but
// the bridge, in the same run. The page is served as the window serves it (its scripts joined into
// one file); the start of ui/'s index.html with its scripts one file each is timed beside it.
// Prints the medians and the ratios, and when the first paint with content came: before the start
// was done it showed the markup's defaults instead of the real view.
// Usage: node bench/page/start.js [ROUNDS]   (needs build/dev, or VKT_LAUNCHER_EXE)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { openPage, started, closeBrowser, UI } = require('../../tests/ui/harness');

const ROUNDS = Number(process.argv[2]) || 20;

const SOURCE = fs.readFileSync(path.join(UI, 'index.html'), 'utf8');

// The same markup, style sheet and fonts, with every script but the bridge taken out.
function bareIndex() {
  return SOURCE.replace(/<script src="(?!bridge\.js)[^"]*"><\/script>\n?/g, '');
}

// Runs before the page's scripts: the time the primary button is given the focus (a headless page
// without the window's focus fires no focus event), and the load event's.
function stamp() {
  window.addEventListener('load', () => (window.benchLoad = performance.now()));
  // The first paint with words or pictures in it: before the start is done, a view that is not real.
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.name === 'first-contentful-paint') window.benchPaint = entry.startTime;
    }
  }).observe({ type: 'paint', buffered: true });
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
  const h = await openPage({ files: { 'bare.html': { body: bareIndex() }, 'separate.html': { body: SOURCE } } });
  try {
    await started(h);
    await h.page.addInitScript(stamp);
    const full = [];
    const separate = [];
    const bare = [];
    const paints = [];
    // One round of each first, so that the browser's caches are as warm for all.
    await timed(h, 'index.html', () => window.benchStart);
    await timed(h, 'bare.html', () => window.benchLoad);
    await timed(h, 'separate.html', () => window.benchStart);
    for (let round = 0; round < ROUNDS; round += 1) {
      full.push(await timed(h, 'index.html', () => window.benchStart));
      // The first contentful paint comes with the next frame after the start at the latest.
      await h.page.waitForFunction(() => window.benchPaint !== undefined);
      paints.push(await h.page.evaluate(() => window.benchPaint));
      bare.push(await timed(h, 'bare.html', () => window.benchLoad));
      // Last, so that the bare load follows the page's start as it always has.
      separate.push(await timed(h, 'separate.html', () => window.benchStart));
    }
    const start = median(full);
    const load = median(bare);
    console.log(`page start to the primary button focused: ${start.toFixed(1)} ms (median of ${ROUNDS})`);
    console.log(`  the same with the scripts one file each: ${median(separate).toFixed(1)} ms (ratio ${(median(separate) / load).toFixed(2)})`);
    console.log(`bare load of index.html with the bridge alone: ${load.toFixed(1)} ms (median of ${ROUNDS})`);
    console.log(`ratio: ${(start / load).toFixed(2)}`);
    // A first paint before the start is done shows the markup's defaults, not the real view.
    const paint = median(paints);
    console.log(`first contentful paint: ${paint.toFixed(1)} ms; first real view: ${Math.max(start, paint).toFixed(1)} ms` + (paint < start ? ' (a view that is not real shows before it)' : ''));
  } finally {
    await h.close();
    await closeBrowser();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

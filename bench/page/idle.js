#!/usr/bin/env node
// Measures what the page costs while the player does nothing: the renderer processes' CPU time over
// IDLE_S seconds on each page and Settings tab (the ready view offline, no controller), against the
// same markup loaded without the page's scripts, in the same run. Prints a table in percent of one
// core and each one's excess over the bare markup.
// Usage: node bench/page/idle.js [SECONDS]   (default 10; needs build/dev, or VKT_LAUNCHER_EXE)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { UI, closeBrowser } = require('../../tests/ui/harness');
const { discImage, openPlay } = require('../../tests/ui/helpers');

const IDLE_S = Number(process.argv[2]) || 10;
const SETTLE_MS = 1500;

// The same markup, style sheet and fonts, with every script but the bridge taken out.
function bareIndex() {
  const html = fs.readFileSync(path.join(UI, 'index.html'), 'utf8');
  return html.replace(/<script src="(?!bridge\.js)[^"]*"><\/script>\n?/g, '');
}

// The renderer processes' CPU time so far, in seconds.
async function rendererCpu(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
}

async function idleShare(h, cdp) {
  await h.page.waitForTimeout(SETTLE_MS);
  const before = await rendererCpu(cdp);
  const start = Date.now();
  await h.page.waitForTimeout(IDLE_S * 1000);
  const spent = (await rendererCpu(cdp)) - before;
  return (100 * spent) / ((Date.now() - start) / 1000);
}

// Where the player rests: the pages from the rail, and Settings on each tab.
const PLACES = [
  ['Play', (h) => h.page.click('.nav [data-page="play"]')],
  ...['graphics', 'display', 'game', 'controls', 'online'].map((tab) => [
    `Settings: ${tab}`,
    async (h) => {
      await h.page.click('.nav [data-page="settings"]');
      await h.page.click(`#tabs [data-tab="${tab}"]`);
    },
  ]),
  ['Patch notes', (h) => h.page.click('.nav [data-page="notes"]')],
];

async function main() {
  const h = await openPlay({
    settings: { iso: discImage('reference'), auto_update: 'off' },
    files: { 'bare.html': { body: bareIndex() } },
  });
  try {
    const cdp = await h.page.context().browser().newBrowserCDPSession();
    const rows = [];
    for (const [name, go] of PLACES) {
      await go(h);
      rows.push([name, await idleShare(h, cdp)]);
    }
    await h.page.goto(h.url + 'bare.html');
    const bare = await idleShare(h, cdp);
    console.log(`renderer CPU while idle, ${IDLE_S} s each, % of one core (excess over the bare markup):`);
    for (const [name, share] of rows) {
      console.log(`${name.padEnd(20)} ${share.toFixed(2).padStart(6)} %   (+${Math.max(0, share - bare).toFixed(2)})`);
    }
    console.log(`${'bare markup'.padEnd(20)} ${bare.toFixed(2).padStart(6)} %`);
  } finally {
    await h.close();
    await closeBrowser();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

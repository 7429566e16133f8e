#!/usr/bin/env node
// Where the page's start spends its time, from Chromium's own trace: the page is loaded ROUNDS times
// against the real native side, and the renderer main thread's top-level trace events between the
// navigation and the primary button's focus are summed by name (parse, script, style, layout,
// paint...), with the time the thread was idle (waiting for the native side's answers, the
// string tables, the fonts). Prints the items as a table, largest first, per start, then the
// start's road: when the files came in and when the start's calls went out and were answered.
// Usage: node bench/page/profile.js [ROUNDS]   (needs build/dev, or VKT_LAUNCHER_EXE)
'use strict';

const { openPage, started, closeBrowser } = require('../../tests/ui/harness');

const ROUNDS = Number(process.argv[2]) || 10;
const CATEGORIES = ['devtools.timeline', 'v8.execute', 'blink.user_timing', 'loading'].join(',');

// Marks the primary button's first focus in the trace (see start.js for why focus is wrapped), and
// notes when each call to the native side went out and was answered.
function stamp() {
  const shell = window.__VKT_SHELL__;
  const invoke = shell.invoke;
  window.benchCalls = [];
  shell.invoke = (name, args) => {
    const sent = performance.now();
    const note = () => window.benchCalls.push({ name, sent, answered: performance.now() });
    const answer = invoke(name, args);
    answer.then(note, note);
    return answer;
  };
  const focus = HTMLElement.prototype.focus;
  HTMLElement.prototype.focus = function (...args) {
    const result = focus.apply(this, args);
    if (this.id === 'primary' && !window.benchStart) {
      window.benchStart = performance.now();
      performance.mark('vkt-start-done');
    }
    return result;
  };
}

async function trace(h, cdp) {
  const events = [];
  const collect = (data) => events.push(...data.value);
  cdp.on('Tracing.dataCollected', collect);
  await cdp.send('Tracing.start', { categories: CATEGORIES, transferMode: 'ReportEvents' });
  await h.page.goto(h.url + 'index.html');
  await h.page.waitForFunction(() => window.benchStart);
  const startMs = await h.page.evaluate(() => window.benchStart);
  const path = await h.page.evaluate(criticalPath);
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.end');
  await done;
  cdp.off('Tracing.dataCollected', collect);
  return { events, startMs, path };
}

// The start's road, in ms from the navigation: the markup in, the last file the start needs in, the
// first call to the native side sent, the start's calls answered, the start done.
function criticalPath() {
  const files = performance.getEntriesByType('resource').filter((e) => /\.(?:js|css|json|woff2)$/.test(e.name));
  const last = (test) => Math.max(0, ...files.filter((e) => test(e.name)).map((e) => e.responseEnd));
  const calls = window.benchCalls.filter((c) => c.sent < window.benchStart);
  return {
    'markup in': performance.getEntriesByType('navigation')[0].responseEnd,
    'style sheet and fonts in': last((name) => /\.(?:css|woff2)$/.test(name)),
    'scripts in': last((name) => /\.js$/.test(name)),
    'string tables in': last((name) => /\.json$/.test(name)),
    'first call sent': Math.min(...calls.map((c) => c.sent)),
    'start calls answered': Math.max(...calls.map((c) => c.answered)),
    'start done': window.benchStart,
  };
}

// The renderer main thread's complete events from the navigation to the start's mark, by name.
function summary({ events, startMs, path }) {
  const main = events.find((e) => e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain' && events.some((x) => x.pid === e.pid && x.name === 'vkt-start-done'));
  if (!main) return null;
  const own = events.filter((e) => e.pid === main.pid && e.tid === main.tid);
  const end = own.find((e) => e.name === 'vkt-start-done');
  const until = end.ts;
  // The navigation's start as the page saw it (performance.now() counts from it).
  const from = until - startMs * 1000;
  // Top-level events only: complete ones not inside another of the thread's complete events.
  const complete = own.filter((e) => e.ph === 'X' && e.ts >= from && e.ts <= until).sort((a, b) => a.ts - b.ts);
  const totals = new Map();
  let reach = 0;
  let busy = 0;
  for (const e of complete) {
    if (e.ts < reach) continue;
    reach = e.ts + (e.dur || 0);
    busy += e.dur || 0;
    const name = e.name === 'FunctionCall' || e.name === 'EvaluateScript' || e.name === 'v8.run' ? scriptName(e) : e.name;
    totals.set(name, (totals.get(name) || 0) + (e.dur || 0));
  }
  totals.set('(idle: waiting for answers, files, frames)', until - from - busy);
  return { elapsed: until - from, totals, path };
}

function median(list) {
  const sorted = list.slice().sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function scriptName(e) {
  const data = (e.args && e.args.data) || {};
  const url = data.url || data.scriptName || '';
  const file = url.split('/').pop();
  return `${e.name}${file ? ' ' + file : ''}`;
}

async function main() {
  const h = await openPage();
  try {
    await started(h);
    await h.page.addInitScript(stamp);
    const cdp = await h.page.context().newCDPSession(h.page);
    await trace(h, cdp); // warm the caches once
    const sums = new Map();
    const paths = new Map();
    let elapsed = 0;
    let rounds = 0;
    for (let round = 0; round < ROUNDS; round += 1) {
      const result = summary(await trace(h, cdp));
      if (!result) continue;
      rounds += 1;
      elapsed += result.elapsed;
      for (const [name, dur] of result.totals) sums.set(name, (sums.get(name) || 0) + dur);
      for (const [name, ms] of Object.entries(result.path)) paths.set(name, (paths.get(name) || []).concat(ms));
    }
    console.log(`start, navigation to the primary button focused: ${(elapsed / rounds / 1000).toFixed(1)} ms (mean of ${rounds})`);
    const rows = Array.from(sums, ([name, dur]) => [name, dur / rounds / 1000]).sort((a, b) => b[1] - a[1]);
    for (const [name, ms] of rows.slice(0, 15)) console.log(`${ms.toFixed(2).padStart(8)} ms  ${name}`);
    console.log('the road, ms from the navigation (median):');
    for (const [name, list] of paths) console.log(`${median(list).toFixed(1).padStart(8)} ms  ${name}`);
  } finally {
    await h.close();
    await closeBrowser();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

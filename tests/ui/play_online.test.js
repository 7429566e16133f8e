// The Play page's online parts against the real native side: the disc image's online check note
// and the race server's fact, from a race server on loopback.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { closeBrowser } = require('./harness');
const { discImage, raceServer, openPlay, restart, NO_UPDATES } = require('./helpers');

test.after(closeBrowser);

const OFFLINE_ONLY =
  "Offline only: this disc image's game files are different from the USA disc's (QVUS-40418): a bad or " +
  'modified dump. Make a new dump or choose another image.';

// Runs before the page's scripts: records what the online note shows at each change.
function watchNote() {
  window.noteLog = [];
  document.addEventListener('DOMContentLoaded', () => {
    const note = document.getElementById('online-note');
    new MutationObserver(() => {
      window.noteLog.push(note.hidden ? null : note.textContent.trim());
    }).observe(note, { attributes: true, childList: true, subtree: true, characterData: true });
  });
}

function note() {
  const box = $('online-note');
  if (box.hidden) return null;
  const bar = box.querySelector('.bar > span');
  return { text: box.textContent.trim(), bar: bar ? bar.style.width : null, icon: !!box.querySelector(':scope > .i') };
}

async function answered(h, count) {
  while (h.sent.filter((c) => c.call === 'check_disc').length < count) await new Promise((r) => setTimeout(r, 50));
  // The answer is in once the page has redrawn the note after it.
  await h.page.waitForFunction(() => !state.discCheck || !state.discCheck.checking);
}

test('the online check: progress while it computes, nothing when the remembered result answers', async () => {
  const image = discImage('reference');
  const h = await openPlay({ settings: NO_UPDATES });
  try {
    await h.page.addInitScript(watchNote);
    await h.launcher.call('save_setting', { key: 'iso', value: image });
    await restart(h);
    await answered(h, 1);
    const first = await h.page.evaluate(() => window.noteLog);
    assert.ok(
      first.some((text) => /^Checking the disc image for online races… \d+%$/.test(text)),
      JSON.stringify(first),
    );
    assert.equal(await h.page.evaluate(note), null);

    // The next start answers from iso-check.txt before any progress: the note never shows.
    await restart(h);
    await answered(h, 1);
    assert.deepEqual(
      (await h.page.evaluate(() => window.noteLog)).filter((text) => text !== null),
      [],
    );
  } finally {
    await h.close();
  }
});

test('progress of the online check: the percentage rounded down and its bar; other paths ignored', async () => {
  const image = discImage('reference');
  const h = await openPlay({ settings: { ...NO_UPDATES, iso: image } });
  try {
    const release = h.hold('check_disc');
    await restart(h);
    assert.equal(await h.page.evaluate(note), null);
    // done, total, the percentage shown
    for (const [done, total, percent] of [
      [3, 7, 42],
      [0, 7, 0],
      [7, 7, 100],
      [9, 7, 100],
      [5, 0, 0],
    ]) {
      await h.page.evaluate(([path, d, t]) => window.__vktDeliver('disc-progress', { path, done: d, total: t }), [image, done, total]);
      assert.deepEqual(
        await h.page.evaluate(note),
        { text: `Checking the disc image for online races… ${percent}%`, bar: `${percent}%`, icon: false },
        `${done} of ${total}`,
      );
    }
    await h.page.evaluate((path) => window.__vktDeliver('disc-progress', { path: path + '.other', done: 1, total: 2 }), image);
    assert.match((await h.page.evaluate(note)).text, /… 0%$/);
    release();
    await answered(h, 1);
    assert.equal(await h.page.evaluate(note), null);
  } finally {
    await h.close();
  }
});

test('an image whose files differ from the USA disc\'s is "Offline only"; a superseded check leaves no trace', async () => {
  const h = await openPlay({ settings: NO_UPDATES });
  try {
    h.answerDialog(discImage('modified'));
    await h.page.click('#primary');
    await answered(h, 1);
    assert.deepEqual(await h.page.evaluate(note), { text: OFFLINE_ONLY, bar: null, icon: true });

    // A big image's check is still computing when another image is chosen: the first check is
    // replaced or answers for a path no longer chosen, and neither shows.
    const big = discImage('big');
    await h.page.evaluate(() => {
      window.noteLog = [];
      const box = $('online-note');
      new MutationObserver(() => window.noteLog.push(box.hidden ? null : box.textContent.trim())).observe(box, {
        attributes: true,
        childList: true,
        subtree: true,
        characterData: true,
      });
    });
    h.answerDialog(big);
    await h.page.evaluate(() => chooseDisc());
    await h.page.waitForFunction((path) => state.discCheck && state.discCheck.path === path && state.discCheck.total > 0, big);
    h.answerDialog(discImage('reference'));
    const stillChecking = await h.page.evaluate(() => {
      const checking = !!state.discCheck.checking;
      window.noteLog.push('chosen again');
      chooseDisc();
      return checking;
    });
    assert.ok(stillChecking);
    await answered(h, 3);
    await h.page.waitForFunction(() => state.discCheck && 'usa' in state.discCheck);
    const log = await h.page.evaluate(() => window.noteLog);
    assert.ok(
      log
        .slice(log.indexOf('chosen again') + 1)
        .every((text) => text === null || /^Checking the disc image for online races/.test(text)),
      JSON.stringify(log),
    );
    assert.equal(await h.page.evaluate(note), null);
    assert.equal(await h.page.evaluate(() => state.discCheck.usa), true);
  } finally {
    await h.close();
  }
});

test('the race server fact: races and riders, an empty server, a newer version needed, and down', async () => {
  const race = await raceServer();
  const h = await openPlay({ settings: NO_UPDATES, env: { VKT_NET_SERVER: race.url } });
  const fact = () => {
    const node = $('fact-server');
    return node.hidden ? null : [node.querySelector('.dot').getAttribute('class'), node.textContent.trim()];
  };
  // the server's answer, the dot, the words
  const cases = [
    [{ lobbies: [{ players: 1 }] }, 'dot ok', 'Race server up · 1 public race, 1 rider'],
    [{ lobbies: [{ players: 2 }, { players: 5 }, {}], minVersion: '0.8.12' }, 'dot ok', 'Race server up · 3 public races, 7 riders'],
    [{ lobbies: [{ players: 0 }, { players: 0 }] }, 'dot ok', 'Race server up · 2 public races, 0 riders'],
    [{ lobbies: [] }, 'dot ok', 'Race server up · no public races right now'],
    [{}, 'dot ok', 'Race server up · no public races right now'],
    [{ lobbies: [{ players: 3 }], minVersion: '0.9' }, 'dot warn', 'Online races need version 0.9'],
    [{ lobbies: [{ players: 3 }], minVersion: '0.8.9' }, 'dot ok', 'Race server up · 1 public race, 3 riders'],
    [{ status: 503 }, 'dot', 'Race server not reachable'],
    [{ status: 200, body: '<html>maintenance</html>' }, 'dot', 'Race server not reachable'],
  ];
  try {
    for (const [answer, dot, words] of cases) {
      race.answer = answer;
      await restart(h);
      await h.page.waitForFunction(() => state.server !== null);
      assert.deepEqual(await h.page.evaluate(fact), [dot, words], JSON.stringify(answer));
    }
    await race.close();
    await restart(h);
    await h.page.waitForFunction(() => state.server !== null);
    assert.deepEqual(await h.page.evaluate(fact), ['dot', 'Race server not reachable']);
  } finally {
    await h.close();
  }
});

test('the race server fact in German uses its count forms', async () => {
  const race = await raceServer();
  const h = await openPlay({ settings: NO_UPDATES, env: { VKT_NET_SERVER: race.url }, languages: ['de-DE'] });
  try {
    for (const [lobbies, words] of [
      [[{ players: 1 }], 'Rennserver online · 1 öffentliches Rennen, 1 Fahrer'],
      [[{ players: 4 }, { players: 3 }], 'Rennserver online · 2 öffentliche Rennen, 7 Fahrer'],
    ]) {
      race.answer = { lobbies };
      await restart(h);
      await h.page.waitForFunction(() => state.server !== null);
      assert.equal(await h.page.evaluate(() => $('fact-server').textContent.trim()), words);
    }
  } finally {
    await h.close();
    await race.close();
  }
});

test('versions compare by their first three numbers', async () => {
  const h = await openPlay({ settings: NO_UPDATES });
  try {
    // a, b, whether a is newer than b
    const cases = [
      ['0.9', '0.8.12', true],
      ['0.9.0', '0.9', false],
      ['0.8.12', '0.8.12', false],
      ['0.8.12.9', '0.8.12', false],
      ['0.10', '0.9.9', true],
      ['1', '0.99.99', true],
      ['0.8.x', '0.8.0', false],
      ['0.8.1x', '0.8.0', false],
      ['', '0.0.0', false],
      ['0.0.1', '', true],
    ];
    const got = await h.page.evaluate((list) => list.map(([a, b]) => newerVersion(a, b)), cases);
    assert.deepEqual(
      got,
      cases.map((c) => c[2]),
    );
  } finally {
    await h.close();
  }
});

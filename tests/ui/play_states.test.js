// What the page makes of the host's capabilities and of the states that phone hosts or the update
// check bring: the frame's switches, the notes, starting without close-game, resumed, and every
// update state's footer row. The native side is the real one; a phone host's snapshot members are
// laid over its answers.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { closeBrowser } = require('./harness');
const { discImage, openPlay, restart, footerView, footerReads, callsFrom, gameStarts } = require('./helpers');

test.after(closeBrowser);

const DESKTOP = ['window', 'pc-settings', 'bindings', 'server', 'install-update', 'patch-notes', 'close-game'];
const PHONE = ['pc-settings', 'help', 'touch-settings', 'share-log', 'disc-import'];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function frame() {
  const shown = (node) => !node.hidden;
  return {
    titlebar: shown(document.querySelector('.titlebar')),
    windowButtons: shown($('win-min')) && shown($('win-close')),
    touch: document.documentElement.classList.contains('touch'),
    notes: shown($('nav-notes')),
    help: shown($('nav-help')),
    community: shown($('kofi')) && shown($('discord')),
    sub: $('settings-sub').getAttribute('data-i18n'),
  };
}

test('the frame follows the capabilities: title bar, window buttons, touch, rail buttons, Ko-fi and Discord, the settings line', async () => {
  const h = await openPlay();
  // snapshot members, what the frame shows
  const cases = [
    [
      { caps: DESKTOP },
      { titlebar: true, windowButtons: true, touch: false, notes: true, help: false, community: true, sub: 'settings.sub' },
    ],
    [
      { caps: DESKTOP, native_window_controls: true },
      { titlebar: true, windowButtons: false, touch: false, notes: true, help: false, community: true, sub: 'settings.sub' },
    ],
    [
      { caps: PHONE },
      { titlebar: false, windowButtons: true, touch: true, notes: false, help: true, community: false, sub: 'settings.subTouch' },
    ],
  ];
  try {
    for (const [snapshot, want] of cases) {
      h.snapshot = snapshot;
      await restart(h);
      assert.deepEqual(await h.page.evaluate(frame), want, JSON.stringify(snapshot));
    }

    // The community buttons send their link names; the rail shows one page at a time.
    h.snapshot = { caps: DESKTOP };
    await restart(h);
    await h.page.click('#discord');
    await h.page.click('#kofi');
    while (h.opened().length < 2) await sleep(50);
    assert.deepEqual(
      h.sent.filter((c) => c.call === 'open_link').map((c) => c.args.url),
      ['discord', 'kofi'],
    );
    for (const page of ['settings', 'notes', 'play']) {
      await h.page.click(`.nav button[data-page="${page}"]`);
      const shown = await h.page.evaluate(() => ({
        pages: Array.from(document.querySelectorAll('.main > .page'), (p) => p.hidden),
        on: Array.from(document.querySelectorAll('.nav button.on'), (b) => b.dataset.page),
        data: document.body.dataset.page,
      }));
      const order = ['play', 'settings', 'notes', 'help'];
      assert.deepEqual(shown, { pages: order.map((p) => p !== page), on: [page], data: page });
    }
  } finally {
    await h.close();
  }
});

test('the crash note and the start note in their order, their buttons, and dismissing them', async () => {
  const h = await openPlay({ settings: { iso: discImage('reference'), auto_update: 'off' } });
  try {
    h.snapshot = { last_exit: { why: 'The game ran out of memory.' }, start_note: 'performance', software_gpu: true };
    await restart(h);
    const notes = () =>
      Array.from(document.querySelectorAll('.notes > .note'))
        .filter((note) => !note.hidden)
        .map((note) => note.id);
    assert.deepEqual(await h.page.evaluate(notes), ['crash-note', 'start-note', 'gpu-note']);
    assert.equal(
      await h.page.evaluate(() => $('crash-note').textContent),
      'Velmoor Quenra closed unexpectedly last time' +
        'The game ran out of memory. Sharing the log helps get it fixed: it says what happened.' +
        'Share log file' +
        'Dismiss',
    );
    assert.equal(
      await h.page.evaluate(() => $('start-note').textContent),
      'Performance Mode is on for this phone. You can turn it off in Settings > Graphics.Dismiss',
    );

    // This host has no share_log: its refusal goes to the footer.
    await h.page.click('#crash-note .btn:not(.quiet)');
    await footerReads(h, 'command share_log not found');

    // A later snapshot without the notes keeps them until they are dismissed.
    h.snapshot = { software_gpu: true };
    await h.page.evaluate(() => refresh().then(renderPlay));
    assert.deepEqual(await h.page.evaluate(notes), ['crash-note', 'start-note', 'gpu-note']);
    await h.page.click('#crash-note .btn.quiet');
    await h.page.click('#start-note .btn.quiet');
    assert.deepEqual(await h.page.evaluate(notes), ['gpu-note']);
  } finally {
    await h.close();
  }
});

test('without close-game PLAY shows "Starting the game…" until the app comes back to the front', async () => {
  const iso = discImage('reference');
  const h = await openPlay({ settings: { iso, auto_update: 'off' }, snapshot: { caps: DESKTOP.filter((c) => c !== 'close-game') } });
  try {
    await h.page.click('#primary');
    await footerReads(h, 'Starting the game…');
    assert.deepEqual(await h.page.evaluate(footerView), {
      status: 'Starting the game…',
      mark: 'dot dot busy',
      secondary: null,
      danger: null,
      dismiss: false,
      primary: { text: 'Play', icon: 'i-play', disabled: true, solid: true },
    });
    while (gameStarts(h).length === 0) await sleep(50);
    // The desktop's native side also reports the game's end: let the page take it first.
    const played = h.calls().indexOf('play');
    while (!['snapshot', 'server_status'].every((c) => callsFrom(h, played).includes(c))) await sleep(50);

    // The app comes back: a new snapshot is applied and everything redrawn.
    const from = h.calls().length;
    h.snapshot = { caps: DESKTOP.filter((c) => c !== 'close-game'), played: 600 };
    await h.page.evaluate(() => window.__vktDeliver('resumed', {}));
    await h.page.waitForFunction(() => !$('fact-played').hidden);
    assert.deepEqual(callsFrom(h, from), ['snapshot']);
    const view = await h.page.evaluate(footerView);
    assert.deepEqual(view.primary, { text: 'Play', icon: 'i-play', disabled: false, solid: true });
    assert.equal(await h.page.evaluate(() => $('fact-played').textContent), '10 min played');
  } finally {
    await h.close();
  }
});

test('the footer row of every update state', async () => {
  const h = await openPlay({ settings: { iso: discImage('reference'), auto_update: 'off' } });
  const release = { version: '0.9.1', size: 52428800, page: 'https://example.invalid/release', notes: '', published: '' };
  // caps, the update part's state, status words, mark, secondary, primary
  const rows = [
    [DESKTOP, { updateStage: 'idle' }, 'Up to date, version 0.8.12', 'dot dot ok', null, ['Play', 'i-play', false]],
    [DESKTOP, { updateStage: 'current' }, 'Up to date, version 0.8.12', 'dot dot ok', null, ['Play', 'i-play', false]],
    [DESKTOP, { updateStage: 'checking' }, 'Looking for updates…', 'dot dot busy', null, ['Play', 'i-play', false]],
    [DESKTOP, { updateStage: 'off' }, 'Version 0.8.12. Update checks are off.', 'dot dot', null, ['Play', 'i-play', false]],
    [
      DESKTOP,
      { updateStage: 'unavailable' },
      'Version 0.8.12. No update package is published for this platform yet.',
      'dot dot',
      null,
      ['Play', 'i-play', false],
    ],
    [
      DESKTOP,
      { updateStage: 'failed', updateError: '' },
      "Couldn't check for updates. You can still play 0.8.12.",
      'icon i bad',
      ['Retry', 'i-retry'],
      ['Play', 'i-play', false],
    ],
    [
      DESKTOP,
      { updateStage: 'failed', updateError: "Couldn't reach GitHub (no network)." },
      "Couldn't reach GitHub (no network).",
      'icon i bad',
      ['Retry', 'i-retry'],
      ['Play', 'i-play', false],
    ],
    [
      DESKTOP.filter((c) => c !== 'install-update'),
      { updateStage: 'available', update: { release, newer: true } },
      'Version 0.9.1 is out. Install it from the release page.',
      'dot dot warn',
      ['Release page', 'i-external'],
      ['Play', 'i-play', false],
    ],
    [
      DESKTOP,
      { updateStage: 'available', update: { release, newer: true } },
      'Version 0.9.1 is ready, 50 MB',
      'dot dot warn',
      ['Play 0.8.12', null],
      ['Update', 'i-download', false],
    ],
    [
      DESKTOP,
      { updateStage: 'available', update: { release: { ...release, size: 0 }, newer: true } },
      'Version 0.9.1 is ready',
      'dot dot warn',
      ['Play 0.8.12', null],
      ['Update', 'i-download', false],
    ],
    [
      DESKTOP,
      { updateStage: 'installing', update: { release, newer: true } },
      null,
      null,
      null,
      ['Updating', 'i-download', true],
    ],
    [
      DESKTOP,
      { updateStage: 'install-failed', updateError: '' },
      'Update failed.',
      'icon i bad',
      ['Try again', 'i-retry'],
      ['Play', 'i-play', false],
    ],
  ];
  try {
    for (const [caps, update, status, mark, secondary, primary] of rows) {
      await h.page.evaluate(
        ([c, u]) => {
          state.caps = new Set(c);
          state.updateStage = 'idle';
          state.updateError = '';
          state.update = null;
          Object.assign(state, u);
          renderFooter();
        },
        [caps, update],
      );
      const view = await h.page.evaluate(footerView);
      const name = JSON.stringify(update);
      if (status !== null) assert.equal(view.status, status, name);
      assert.equal(view.mark, mark, name);
      assert.deepEqual(view.secondary && [view.secondary.text, view.secondary.icon], secondary, name);
      assert.deepEqual([view.primary.text, view.primary.icon, view.primary.disabled], primary, name);
      assert.equal(view.dismiss, false, name);
    }

    // The error row replaces the update row's line and secondary, but never the install's.
    await h.page.evaluate(() => {
      state.caps = new Set(['close-game', 'install-update']);
      state.updateStage = 'failed';
      fail('Something went wrong.', { label: 'Fix it', icon: 'i-retry', run: () => {} });
    });
    const failed = [await h.page.evaluate(footerView)];
    await h.page.evaluate(() => {
      state.updateStage = 'installing';
      renderFooter();
    });
    failed.push(await h.page.evaluate(footerView));
    assert.deepEqual(failed[0], {
      status: 'Something went wrong.',
      mark: 'icon i bad',
      secondary: { text: 'Fix it', icon: 'i-retry', disabled: false, solid: true },
      danger: null,
      dismiss: true,
      primary: { text: 'Play', icon: 'i-play', disabled: false, solid: true },
    });
    assert.equal(failed[1].dismiss, false);
    assert.equal(failed[1].primary.text, 'Updating');
  } finally {
    await h.close();
  }
});

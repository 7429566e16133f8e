// Controller navigation in Chromium against the real native side, with simulated controllers: the
// polling only while one is connected, held buttons and their repeats on the page's clock, moving
// by rows on Settings and to the nearest control elsewhere, the buttons' actions, the hints, and
// what keeps a press from acting.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { closeBrowser } = require('./harness');
const { discImage, settingsText, footerReads, NO_UPDATES } = require('./helpers');
const { XBOX, DUALSENSE, connect, padAt, openWithPads, waitFrames, moves, focused, frameTimes } = require('./gamepad');

test.after(closeBrowser);

const A = 0;
const B = 1;
const LB = 4;
const RB = 5;
const START = 9;
const UP = 12;
const DOWN = 13;
const LEFT = 14;
const RIGHT = 15;

// A player's folder: the stand-in game and a checked disc, so PLAY is enabled. Update checks are
// off, so the footer's buttons don't change when a check answers during a test.
function ready(options = {}) {
  const settings = { ...NO_UPDATES, iso: discImage('reference'), ...(options.settings || {}) };
  return openWithPads({ ...options, settings });
}

async function playEnabled(h) {
  await h.page.waitForFunction(() => !$('primary').disabled);
}

// Puts the focus somewhere without a pointer press (which would hide the controller's outline).
async function focusOn(h, selector) {
  await h.page.evaluate((s) => document.querySelector(s).focus(), selector);
}

async function showSettings(h, tabId) {
  await h.page.evaluate((id) => {
    state.tab = Math.max(0, state.tabs.findIndex((tab) => tab.id === id));
    renderTabs();
    renderRows();
    show('settings');
    document.querySelector('#tabs button.on').focus();
  }, tabId || 'graphics');
}

// The row of the Settings page holding the focus: its data-row, "tabs" for the strip, else (the
// bindings' rows) what has the focus.
function focusedRow(h) {
  return h.page.evaluate(() => {
    const node = document.activeElement;
    if ($('tabs').contains(node)) return 'tabs';
    const row = node.closest('#rows .row');
    return (row && row.getAttribute('data-row')) || window.__padName(node);
  });
}

function frameRequests(h) {
  return h.page.evaluate(() => window.__gamepads.requests);
}

test('polling runs only while a controller is connected, from load or from its connection', async () => {
  const h = await ready({ pads: [XBOX] });
  try {
    await playEnabled(h);
    // Connected at load: the page polls and the controller drives it without a connection event.
    const pad = padAt(h);
    await focusOn(h, '.nav button[data-page="play"]');
    await pad.tap(DOWN);
    assert.equal(await focused(h), 'nav:settings');

    await pad.disconnect();
    await waitFrames(h, 3);
    const before = await frameRequests(h);
    await waitFrames(h, 20);
    assert.equal(await frameRequests(h), before, 'no frame is asked for without a controller');

    const again = await connect(h, XBOX);
    await waitFrames(h, 10);
    assert.ok((await frameRequests(h)) >= before + 8, 'polling again once per frame after the connection');
    await again.tap(DOWN);
    assert.equal(await focused(h), 'nav-notes');
  } finally {
    await h.close();
  }
});

// Holds d-pad down for `ms` of page time on the Graphics tab and answers the frame times and moves.
async function holdDown(h, pad, ms) {
  const from = (await moves(h)).length;
  await h.page.evaluate(() => window.__gamepads.set(0, { 13: true }));
  const start = (await frameTimes(h)).length;
  await h.page.waitForFunction(
    ([at, span]) => {
      const times = window.__gamepads.times;
      return times.length > at + 1 && times[times.length - 1] - times[at] >= span;
    },
    [start, ms],
  );
  await pad.release(DOWN, 4);
  return { times: await frameTimes(h), moves: (await moves(h)).slice(from) };
}

test('a held direction moves at once, again after 380 ms, then every 110 ms; a held A presses once', async () => {
  const h = await ready();
  try {
    await playEnabled(h);
    await showSettings(h, 'graphics');
    const pad = await connect(h, XBOX);
    const { times, moves: seen } = await holdDown(h, pad, 900);

    // Each repeat comes on the first frame at or after its time: the frame before it was early.
    assert.ok(seen.length >= 5, `moves: ${JSON.stringify(seen)}`);
    const frameBefore = (t) => times[times.indexOf(t) - 1];
    for (let k = 1; k < seen.length; k++) {
      const due = seen[k - 1].t + (k === 1 ? 380 : 110);
      assert.ok(seen[k].t >= due, `move ${k} at ${seen[k].t} before ${due}`);
      assert.ok(frameBefore(seen[k].t) < due, `move ${k} at ${seen[k].t} a frame late for ${due}`);
    }
    // No move was missed between the last one and the release.
    const last = seen[seen.length - 1].t;
    const released = times.filter((t) => t > last);
    assert.ok(released.length > 0);

    // A held for a second presses the V-Sync switch once: one save.
    await focusOn(h, '#rows .row[data-row="vsync"] .switch');
    h.sent.length = 0;
    await pad.press(A, 60);
    await pad.release(A);
    await footerReads(h, /V-Sync/);
    assert.deepEqual(h.calls().filter((c) => c === 'save_setting'), ['save_setting']);
  } finally {
    await h.close();
  }
});

test('on Settings up and down go row by row, from the tab strip to PLAY, with Reset tab above', async () => {
  const h = await ready();
  try {
    await playEnabled(h);
    await showSettings(h, 'graphics');
    const pad = await connect(h, XBOX);

    await pad.tap(UP);
    assert.equal(await focused(h), 'reset-tab');
    await pad.tap(DOWN);
    assert.equal(await focused(h), 'tab:graphics');

    // Down through every row: the greyed Texture pack row (no pack installed) is passed over, and
    // past the last row comes PLAY.
    const walk = [];
    for (let i = 0; i < 14; i++) {
      await pad.tap(DOWN);
      walk.push(await focusedRow(h));
    }
    assert.deepEqual(walk, [
      'scale',
      'VKT_ASPECT',
      'VKT_PRESENT_FILTER',
      'fps',
      'perf_counter',
      'vsync',
      'font',
      'native_vu',
      'brightness',
      'contrast',
      'saturation',
      'gamma',
      'row.resetPicture',
      'primary',
    ]);

    // A row with segments is entered on the chosen one; up from the first row is the strip.
    await focusOn(h, '#rows .row[data-row="scale"] select');
    await pad.tap(DOWN);
    assert.equal(await h.page.evaluate(() => document.activeElement.classList.contains('on')), true);
    await pad.tap(UP);
    await pad.tap(UP);
    assert.equal(await focusedRow(h), 'tabs');

    // Display with the full screen: Window size is greyed and passed over.
    await showSettings(h, 'display');
    await pad.tap(DOWN);
    assert.equal(await focusedRow(h), 'window');
    await pad.tap(DOWN);
    assert.equal(await focusedRow(h), 'widescreen');

    // LB and RB step through the tabs, wrapping, with the focus on the current tab.
    const tabs = [];
    for (const button of [LB, LB, RB, RB, RB]) {
      await pad.tap(button);
      tabs.push(await focused(h));
    }
    assert.deepEqual(tabs, ['tab:graphics', 'tab:online', 'tab:graphics', 'tab:display', 'tab:game']);
    assert.equal(await h.page.evaluate(() => $('rows').querySelector('.row').getAttribute('data-row')), 'iso');
  } finally {
    await h.close();
  }
});

// From, direction, to: the Play page with a crash note, the rail and the footer.
const NEAREST = [
  ['nav:play', DOWN, 'nav:settings', 'down the rail'],
  ['rider', UP, 'nav-notes', 'up the rail'],
  ['Share log file', LEFT, 'nav:settings', 'the sideways gap picks the level button'],
  ['fact-disc', UP, 'Share log file', 'the rider card beside is in another area'],
  ['fact-disc', DOWN, 'kofi', 'into the footer when nothing else is below'],
  ['rider', DOWN, 'fact-disc', 'a control 9 px lower is below, in whatever area'],
  ['rider', RIGHT, 'fact-disc', 'sideways no area costs more'],
  ['kofi', RIGHT, 'discord', 'along the footer'],
  ['kofi', DOWN, 'kofi', 'buttons level with it are not below it'],
  ['primary', RIGHT, 'primary', 'nothing that way'],
];

test('elsewhere the focus goes to the nearest control that way', async () => {
  const h = await ready({ snapshot: { last_exit: { why: 'It stopped.' } } });
  try {
    await playEnabled(h);
    const pad = await connect(h, XBOX);
    const select = (name) =>
      h.page.evaluate((n) => {
        const node = focusables().find((c) => window.__padName(c) === n);
        node.focus();
      }, name);
    for (const [from, direction, to, why] of NEAREST) {
      await select(from);
      await pad.tap(direction);
      assert.equal(await focused(h), to, `${from} ${direction}: ${why}`);
    }

    // A candidate whose centre is 4 px along the move is beside, not ahead; 5 px is ahead.
    const nudge = (px) =>
      h.page.evaluate((shift) => {
        const buttons = $('crash-note').querySelectorAll('button');
        const centre = (node) => {
          const box = node.getBoundingClientRect();
          return box.top + box.height / 2;
        };
        buttons[1].style.position = 'relative';
        buttons[1].style.top = '0px';
        buttons[1].style.top = centre(buttons[0]) + shift - centre(buttons[1]) + 'px';
      }, px);
    for (const [px, to] of [
      [4, 'fact-disc'],
      [5, 'Dismiss'],
    ]) {
      await nudge(px);
      await select('Share log file');
      await pad.tap(DOWN);
      assert.equal(await focused(h), to, `Dismiss ${px} px lower`);
    }

    // A pressed control that vanishes hands the focus to PLAY.
    await select('Dismiss');
    await pad.tap(A);
    assert.equal(await h.page.evaluate(() => $('crash-note').hidden), true);
    assert.equal(await focused(h), 'primary');
  } finally {
    await h.close();
  }
});

test('the left stick past 0.55 moves like the d-pad', async () => {
  const h = await ready();
  try {
    await playEnabled(h);
    const pad = await connect(h, XBOX);
    await focusOn(h, '.nav button[data-page="play"]');
    for (const [x, y, to] of [
      [0, 0.5, 'nav:play'],
      [0, 0.6, 'nav:settings'],
      [0, -0.6, 'nav:play'],
      [0.6, 0, 'fact-disc'],
    ]) {
      await pad.lean(x, y);
      assert.equal(await focused(h), to, `stick at ${x}, ${y}`);
    }
  } finally {
    await h.close();
  }
});

test('with the stick picture on screen the left stick moves nothing; the d-pad still does', async (t) => {
  const h = await ready();
  try {
    // A renamed picture must fail here, not pass unnoticed.
    assert.equal(await h.page.evaluate(() => typeof window.stickIndicator), 'function', 'the stick picture');
    await playEnabled(h);
    await showSettings(h, 'controls');
    const pad = await connect(h, XBOX);
    await h.page.waitForSelector('canvas.sticks');
    await pad.tap(DOWN);
    const at = await focusedRow(h);
    await pad.tilt(0, 1, 10);
    await pad.tilt(0, 0, 3);
    assert.equal(await focusedRow(h), at);
    await pad.tap(DOWN);
    assert.notEqual(await focusedRow(h), at);

    // Going down the tab passes over the picture and over the bindings note.
    // The bindings' state belongs to the controls script, read here by name.
    await h.page.evaluate("bind.note = 'A note'; renderRows(); document.querySelector('#tabs button.on').focus();");
    await h.page.waitForSelector('#rows .bind-note');
    const walk = [];
    for (let i = 0; i < 5; i++) {
      await pad.tap(DOWN);
      walk.push(await focusedRow(h));
    }
    const firstTarget = await h.page.evaluate(() =>
      window.__padName($('rows').querySelector('.bind-note').nextElementSibling.querySelector('.slot')),
    );
    assert.deepEqual(walk, ['stick_dead_zone', 'prompts', 'vibration', 'Keyboard', firstTarget]);
  } finally {
    await h.close();
  }
});

test('A on the Frame rate list picks the next rate and saves it, wrapping after the last', async () => {
  const h = await ready();
  try {
    await playEnabled(h);
    await showSettings(h, 'graphics');
    const pad = await connect(h, XBOX);
    const rates = await h.page.evaluate(() => choicesOf('fps').map((pair) => pair[0]));
    assert.ok(rates.length > 2);
    const last = rates[rates.length - 1];
    await h.page.evaluate((value) => write('fps', value), last);
    await h.page.evaluate(() => renderRows());
    await focusOn(h, '#rows .row[data-row="fps"] select');

    await pad.tap(A);
    await footerReads(h, /^Saved\. Frame rate: /);
    assert.match(settingsText(h), new RegExp(`^fps = ${rates[0]}$`, 'm'));
    await pad.tap(A);
    await h.page.waitForFunction((want) => setting('fps') === want, rates[1]);
    assert.match(settingsText(h), new RegExp(`^fps = ${rates[1]}$`, 'm'));
    assert.equal(await focusedRow(h), 'fps');
  } finally {
    await h.close();
  }
});

test('the button that answers a binding wait does nothing else, even held for two seconds', async (t) => {
  const h = await ready();
  try {
    assert.equal(await h.page.evaluate(() => typeof window.bindCapturing), 'function', 'the bindings wait');
    await playEnabled(h);
    await showSettings(h, 'controls');
    const pad = await connect(h, XBOX);
    // Controller 1's layout, then a wait on its first slot started from the controller itself.
    const controller1 = '#rows .seg[aria-label="Bindings"] button:nth-child(2)';
    await h.page.waitForSelector(controller1);
    await h.page.evaluate((s) => document.querySelector(s).click(), controller1);
    await h.page.waitForSelector('#rows .slot');
    await focusOn(h, '#rows .slot');
    await pad.tap(A);
    await h.page.waitForSelector('#rows .slot.waiting');
    const calls = h.calls().length;

    // Start answers the wait; held for two seconds, with the d-pad pressed meanwhile, it neither
    // presses PLAY nor moves anything.
    await pad.press(START, 3);
    await h.page.waitForSelector('#rows .slot.waiting', { state: 'detached' });
    await footerReads(h, /^Saved\. Controller 1/);
    const before = await focused(h);
    await pad.press(START, 60);
    await pad.press(DOWN, 3);
    await pad.release(DOWN, 60);
    assert.equal(await focused(h), before);
    await pad.release(START, 3);
    assert.equal(await focused(h), before);
    assert.deepEqual(h.calls().slice(calls), ['controls_edit']);
    assert.equal(await h.page.evaluate(() => document.body.getAttribute('data-page')), 'settings');

    // Once it is let go, the controller drives the page again.
    await pad.tap(DOWN);
    assert.notEqual(await focused(h), before);
  } finally {
    await h.close();
  }
});

test('the hints follow the controller: PlayStation marks with sony, else A B LB RB; a mouse press hides them', async () => {
  const h = await ready();
  try {
    await playEnabled(h);
    const hints = () =>
      h.page.evaluate(() => ({
        words: ['pad-a', 'pad-b', 'pad-lb', 'pad-rb'].map((id) => $(id).textContent),
        sony: ['pad-a', 'pad-b', 'pad-lb', 'pad-rb'].map((id) => $(id).classList.contains('sony')),
        classes: ['pad', 'kbd'].filter((c) => document.documentElement.classList.contains(c)),
        shown: getComputedStyle(document.querySelector('.pads')).display !== 'none',
      }));
    assert.deepEqual((await hints()).classes, []);

    const sony = await connect(h, DUALSENSE);
    await sony.tap(RIGHT);
    assert.deepEqual(await hints(), {
      words: ['\u2715', '\u25cb', 'L1', 'R1'],
      sony: [true, true, true, true],
      classes: ['pad', 'kbd'],
      shown: true,
    });
    await showSettings(h, 'graphics');
    await sony.tap(DOWN);
    await h.screenshot('pad-hints-dualsense');

    await h.page.mouse.click(500, 300);
    assert.deepEqual((await hints()).classes, []);
    assert.equal((await hints()).shown, false);

    // The next action words the hints for the first connected controller: now an Xbox one.
    await sony.disconnect();
    const xbox = await connect(h, XBOX);
    await xbox.tap(DOWN);
    assert.deepEqual(await hints(), {
      words: ['A', 'B', 'LB', 'RB'],
      sony: [false, false, false, false],
      classes: ['pad', 'kbd'],
      shown: true,
    });
    await h.screenshot('pad-hints-xbox');
  } finally {
    await h.close();
  }
});

test('B ends the rider name editing and saves it, elsewhere shows the Play page', async () => {
  const h = await ready();
  try {
    await playEnabled(h);
    const pad = await connect(h, XBOX);
    await focusOn(h, '#rider');
    await pad.tap(A);
    assert.equal(await focused(h), 'rider-input');
    await h.page.keyboard.type('ace');
    await pad.tap(B);
    await footerReads(h, 'Rider name: ACE');
    assert.match(settingsText(h), /^name = ACE$/m);
    assert.equal(await focused(h), 'rider');

    await showSettings(h, 'online');
    await pad.tap(B);
    assert.equal(await h.page.evaluate(() => document.body.getAttribute('data-page')), 'play');
    assert.equal(await focused(h), 'primary');
  } finally {
    await h.close();
  }
});

test('Start presses PLAY only while it is enabled', async () => {
  for (const [game, plays] of [
    [false, false],
    [true, true],
  ]) {
    const h = await openWithPads({ game, settings: { iso: discImage('reference') } });
    try {
      const pad = await connect(h, XBOX);
      await h.page.waitForFunction((off) => $('primary').disabled === off, !game);
      await focusOn(h, '.nav button[data-page="settings"]');
      h.sent.length = 0;
      await pad.tap(START);
      if (plays) await footerReads(h, /running/);
      else await waitFrames(h, 10);
      assert.equal(h.calls().includes('play'), plays, `with the game ${game}`);
    } finally {
      await h.close();
    }
  }
});

test('nothing acts while the window has no input focus, nor when it comes back with the button held', async () => {
  const h = await ready();
  try {
    await playEnabled(h);
    const pad = await connect(h, XBOX);
    await focusOn(h, '.nav button[data-page="play"]');
    await h.page.evaluate(() => {
      window.__focused = false;
      document.hasFocus = () => window.__focused;
    });
    await pad.press(DOWN, 5);
    assert.equal(await focused(h), 'nav:play');
    await h.page.evaluate(() => (window.__focused = true));
    await waitFrames(h, 5);
    assert.equal(await focused(h), 'nav:play', 'the press made for another window stays inert');
    await pad.release(DOWN);
    await pad.tap(DOWN);
    assert.equal(await focused(h), 'nav:settings');
  } finally {
    await h.close();
  }
});

// The Controls tab's bindings with the real native side in Chromium: waits for a key or a controller
// button, their rules, and what reaches vkt.ini.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openPage, started, closeBrowser } = require('./harness');
const { gamepads } = require('./gamepad');

test.after(closeBrowser);

const XBOX = 'Xbox Wireless Controller (STANDARD GAMEPAD Vendor: 045e Product: 0b13)';
const DUALSENSE = 'DualSense Wireless Controller (STANDARD GAMEPAD Vendor: 054c Product: 0ce6)';
// The device lines among lines of vkt.ini that the bindings must leave exactly as they are.
const SEED = '; kept by hand\nkeyboard =\nsome_unknown_key = 7  \npad1 =\npad2 =\n\n; the end\n';

// Runs in the page: shows the Controls tab of the Settings page.
function openControls() {
  show('settings');
  state.tab = state.tabs.findIndex((tab) => tab.id === 'controls');
  renderTabs();
  renderRows();
}

// The page on the Controls tab with the layouts drawn, and vkt.ini holding some lines of its own.
async function withControls(options, run) {
  const h = await openPage(options);
  try {
    await started(h);
    const ini = path.join(h.launcher.gameDir, 'vkt.ini');
    fs.appendFileSync(ini, SEED);
    await h.page.evaluate(openControls);
    await h.page.waitForSelector('#rows .slot');
    await run(h, ini);
    assert.deepEqual(h.errors, []);
  } finally {
    await h.close();
  }
}

// Runs in the page: back to the top of the Settings page, for a screenshot of the whole tab.
function scrollToTop() {
  for (const box of document.querySelectorAll('.main, .page')) box.scrollTop = 0;
}

// Runs in the page: scrolls the Settings page so that a control is at the top.
function scrollTo(selector) {
  document.querySelector(selector).closest('.row').scrollIntoView({ block: 'start' });
}

const slot = (h, label) => h.page.locator(`#rows button.slot[aria-label="${label}"]`);
const note = (h) => h.page.evaluate(() => ({ note: bind.note, bad: bind.bad, waiting: bind.capture !== null }));
const edits = (h) => h.sent.filter((c) => c.call === 'controls_edit').map((c) => c.args);

// The device's line in vkt.ini, after checking that every other byte is as it was.
function deviceLine(ini, before, key) {
  const now = fs.readFileSync(ini, 'utf8');
  const line = new RegExp(`^${key} *=.*$`, 'm');
  assert.equal(now.replace(line, ''), before.replace(line, ''), 'only the device line changes');
  return now.match(line)[0];
}

async function answered(h, count) {
  await h.page.waitForFunction((n) => window.editsAnswered >= n, count);
}

// Counts the answers of controls_edit as the page receives them.
function countEdits() {
  window.editsAnswered = 0;
  const call = bridge.call;
  bridge.call = (name, args) => {
    const answer = call(name, args);
    if (name === 'controls_edit') answer.then(() => window.editsAnswered++, () => window.editsAnswered++);
    return answer;
  };
}

test('keyboard waits: Space swaps, Escape gives up, the Windows key is refused, right-click clears', async () => {
  await withControls({}, async (h, ini) => {
    await h.page.evaluate(countEdits);
    const before = fs.readFileSync(ini, 'utf8');

    await slot(h, 'Circle main: C').click();
    assert.equal(await slot(h, 'Circle main: Press a key…').textContent(), 'Press a key…');
    await h.page.keyboard.press('Space');
    await answered(h, 1);
    assert.deepEqual(await note(h), { note: 'Swapped Circle and Cross', bad: false, waiting: false });
    assert.equal(await h.page.textContent('#rows .bind-note'), 'Swapped Circle and Cross');
    assert.equal((await h.page.textContent('#status')).trim(), 'Saved. Keyboard: Swapped Circle and Cross');
    assert.equal(deviceLine(ini, before, 'keyboard'), 'keyboard = cross:c,x circle:space');

    // Escape: the wait ends, nothing is sent.
    await slot(h, 'Square main: Z').click();
    await h.page.keyboard.press('Escape');
    assert.deepEqual(await note(h), { note: '', bad: false, waiting: false });
    assert.equal(edits(h).length, 1);

    // A key the game does not use keeps the wait and says why; the next usable key binds.
    await slot(h, 'Square main: Z').click();
    await h.page.keyboard.press('Meta');
    assert.deepEqual(await note(h), {
      note: "That key can't be used: Esc, Alt, Ctrl and the Windows keys stay the game's and the system's",
      bad: true,
      waiting: true,
    });
    assert.equal(await h.page.getAttribute('#rows .bind-note', 'class'), 'row bind bind-note bad');
    await h.page.keyboard.press('KeyK');
    await answered(h, 2);
    assert.equal(deviceLine(ini, before, 'keyboard'), 'keyboard = cross:c,x circle:space square:k');

    // Right-click clears without a wait; clearing a menu target's last key is refused.
    await slot(h, 'Cross alternate: X').click({ button: 'right' });
    await answered(h, 3);
    assert.equal((await h.page.textContent('#status')).trim(), 'Saved. Keyboard');
    assert.equal(deviceLine(ini, before, 'keyboard'), 'keyboard = cross:c circle:space square:k');
    await slot(h, 'Cross main: C').click({ button: 'right' });
    await answered(h, 4);
    assert.deepEqual(await note(h), { note: 'Cross needs a key', bad: true, waiting: false });
    assert.equal(deviceLine(ini, before, 'keyboard'), 'keyboard = cross:c circle:space square:k');

    // The "Clear" button of a wait clears the slot waited for.
    await slot(h, 'Square main: K').click();
    await h.page.click('#rows .bind-clear');
    await answered(h, 5);
    assert.equal(deviceLine(ini, before, 'keyboard'), 'keyboard = cross:c circle:space square:none');
    await h.page.evaluate(scrollToTop);
    await h.screenshot('controls-keyboard');
    await h.page.evaluate(scrollTo, '#rows .seg[aria-label="Bindings"]');
    await h.screenshot('controls-keyboard-bindings');

    assert.deepEqual(
      edits(h).map((e) => [e.device, e.edit.edit, e.edit.target, e.edit.slot, e.edit.input]),
      [
        [0, 'assign', 1, 0, 32],
        [0, 'assign', 2, 0, 75],
        [0, 'clear', 0, 1, 0],
        [0, 'clear', 0, 0, 0],
        [0, 'clear', 2, 0, 0],
      ],
    );
  });
});

test('by keyboard alone: Delete, Backspace and the Menu key clear a slot; Tab leaves a wait; a lone Shift binds', async () => {
  await withControls({}, async (h) => {
    await h.page.evaluate(countEdits);
    const focusSlot = (label) => slot(h, label).focus();
    // Each slot's place in the rows' box (scrolling aside).
    const rowTops = () =>
      h.page.$$eval('#rows button.slot', (slots) =>
        slots.map((node) => Math.round(node.getBoundingClientRect().top - $('rows').getBoundingClientRect().top)),
      );
    const sentNow = () => edits(h).length;
    // What is done on a focused slot, and the edit it sends ([edit, target, slot]) or null.
    const steps = [
      ['Delete on Square main', 'Square main: Z', ['Delete'], ['clear', 2, 0]],
      ['Backspace on Cross alternate', 'Cross alternate: X', ['Backspace'], ['clear', 0, 1]],
      ["Delete on Cross main, its last key: refused, and a note comes", 'Cross main: Space', ['Delete'], ['clear', 0, 0]],
      // The note goes with the next edit.
      ['Shift+F10 on Circle main', 'Circle main: C', ['Shift+F10'], ['clear', 1, 0]],
      ['Enter starts a wait, Shift+Tab leaves it and sends nothing', 'Triangle main: S', ['Enter', 'Shift+Tab'], null],
      ['Enter starts a wait, Tab leaves it and sends nothing', 'Triangle main: S', ['Enter', 'Tab'], null],
      ['a lone Shift in a wait binds it', 'Triangle main: S', ['Enter', 'Shift'], ['assign', 3, 0]],
    ];
    for (const [what, label, keys, edit] of steps) {
      const before = sentNow();
      await focusSlot(label);
      const tops = await rowTops();
      for (const key of keys) await h.page.keyboard.press(key);
      if (edit) await answered(h, before + 1);
      else await new Promise((resolve) => setTimeout(resolve, 200));
      const sent = edits(h).slice(before).map((e) => [e.edit.edit, e.edit.target, e.edit.slot]);
      assert.deepEqual(sent, edit ? [edit] : [], what);
      assert.equal((await note(h)).waiting, false, `${what}: no wait left`);
      // The rows stay where they were, whatever the note row says.
      assert.deepEqual(await rowTops(), tops, `${what}: the rows keep their places`);
    }
    assert.equal(await h.page.evaluate(() => document.activeElement.tagName), 'BUTTON');
    assert.deepEqual(
      edits(h).slice(-1).map((e) => e.edit.input > 0),
      [true],
      'the lone Shift is sent as a key',
    );
  });
});

test('a wait ends after 5000 ms, and at once on a device or tab change; a late key does its usual job', async () => {
  await withControls({}, async (h) => {
    const pads = gamepads(h);
    await pads.ready();
    // Whether the wait in progress, made `ms` old, is still on two frames later.
    const onAfter = (ms) =>
      h.page.evaluate(
        (m) =>
          new Promise((resolve) => {
            bind.capture.since = performance.now() - m;
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(bind.capture !== null)));
          }),
        ms,
      );

    await slot(h, 'Circle main: C').click();
    assert.equal(await onAfter(4500), true);
    // A key pressed once the wait is too old ends it and does its usual job.
    const late = await h.page.evaluate(() => {
      bind.capture.since = performance.now() - 5001;
      const event = new KeyboardEvent('keydown', { code: 'Space', key: ' ', bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      return { prevented: event.defaultPrevented, waiting: bind.capture !== null };
    });
    assert.deepEqual(late, { prevented: false, waiting: false });
    await slot(h, 'Circle main: C').click();
    assert.equal(await onAfter(5001), false, 'the frame after 5000 ms ends the wait');

    await slot(h, 'Circle main: C').click();
    await h.page.click('#rows .seg button:has-text("Controller 1")');
    assert.equal((await note(h)).waiting, false, 'a device change ends it');

    await slot(h, 'Circle main: B').click();
    await h.page.click('#tabs button:has-text("Graphics")');
    await pads.frames();
    assert.equal((await note(h)).waiting, false, 'leaving the tab ends it');
    assert.deepEqual(edits(h), []);
  });
});

test('controller waits: the held button is ignored, the answer stays taken, the swap places the trigger', async () => {
  await withControls({}, async (h, ini) => {
    await h.page.evaluate(countEdits);
    const before = fs.readFileSync(ini, 'utf8');
    const pads = gamepads(h);
    await pads.connect(XBOX);
    await h.page.click('#rows .seg button:has-text("Controller 1")');

    // A held A when the wait begins is not the answer; B pressed next is.
    await pads.set(0, { 0: 1 });
    await slot(h, 'Square main: X').click();
    assert.equal(await slot(h, 'Square main: Press a button…').textContent(), 'Press a button…');
    await pads.frames(3);
    assert.equal((await note(h)).waiting, true);
    await pads.set(0, { 1: 1 });
    await answered(h, 1);
    assert.deepEqual(await note(h), { note: 'Swapped Square and Circle', bad: false, waiting: false });
    assert.equal(deviceLine(ini, before, 'pad1'), 'pad1 = circle:west square:east');
    // The buttons that answered stay inert for navigation until let go.
    assert.equal(await h.page.evaluate(() => bindCapturing()), true);
    await pads.set(0, { 0: 0 });
    assert.equal(await h.page.evaluate(() => bindCapturing()), true);
    await pads.set(0, { 1: 0 });
    assert.equal(await h.page.evaluate(() => bindCapturing()), false);

    // With Swap L1/L2 on, the left trigger pressed for a binding is the left shoulder's input.
    await h.page.click('#rows button[role="switch"][aria-label="Swap L1/L2"]');
    await answered(h, 2);
    assert.equal(deviceLine(ini, before, 'pad1'), 'pad1 = circle:west square:east l1l2:swap');
    await slot(h, 'Cross alternate: none').click();
    await pads.set(0, { 6: 1 });
    await answered(h, 3);
    await pads.set(0, { 6: 0 });
    assert.deepEqual(await note(h), { note: 'LB moved from L1 to Cross', bad: false, waiting: false });
    assert.equal(deviceLine(ini, before, 'pad1'), 'pad1 = cross:south,lb circle:west square:east l1:none l1l2:swap');

    // A wait on the keyboard layout ignores controller buttons.
    await h.page.click('#rows .seg button:has-text("Keyboard")');
    await slot(h, 'Circle main: C').click();
    await pads.set(0, { 2: 1 });
    await pads.frames(3);
    assert.equal((await note(h)).waiting, true);
    await pads.set(0, { 2: 0 });
    await h.page.keyboard.press('Escape');

    const sent = edits(h).map((e) => [e.device, e.edit.edit, e.edit.target, e.edit.slot, e.edit.input, e.edit.on, e.kind]);
    assert.deepEqual(sent, [
      [1, 'assign', 2, 0, 2, false, 2],
      [1, 'shoulders', 0, 0, 1, true, 2],
      [1, 'assign', 0, 1, 9, false, 2],
    ]);
  });
});

test('a DualSense gets PlayStation words and edits worded for it; the options switch and reset', async () => {
  await withControls({}, async (h, ini) => {
    await h.page.evaluate(countEdits);
    const before = fs.readFileSync(ini, 'utf8');
    const pads = gamepads(h);
    await pads.connect(DUALSENSE);
    await h.page.click('#rows .seg button:has-text("Controller 2")');
    const words = await h.page.$$eval('#rows button.slot', (slots) => slots.slice(0, 12).map((s) => s.textContent));
    assert.deepEqual(words, ['Cross', '—', 'Circle', '—', 'Square', '—', 'Triangle', '—', 'L1', '—', 'R1', '—']);
    assert.equal(await h.page.locator('#rows button.slot').count(), 32);
    await pads.set(0, { 3: 0.2, 8: 0 }, { 0: 0.5 });
    await h.page.evaluate(scrollToTop);
    await h.screenshot('controls-controller');
    await h.page.evaluate(scrollTo, '#rows .seg[aria-label="Bindings"]');
    await h.screenshot('controls-controller-bindings');
    await h.page.evaluate(scrollTo, '#rows button[aria-label="Swap sticks"]');
    await h.screenshot('controls-controller-switches');

    for (const label of ['Swap sticks', 'Invert left stick Y', 'Invert right stick Y', 'Swap R1/R2']) {
      await h.page.click(`#rows button[role="switch"][aria-label="${label}"]`);
    }
    await answered(h, 4);
    assert.equal(deviceLine(ini, before, 'pad2'), 'pad2 = sticks:swap invert:ly,ry r1r2:swap');
    assert.equal(await h.page.getAttribute('#rows button[role="switch"][aria-label="Invert left stick Y"]', 'aria-checked'), 'true');

    await h.page.click('#rows button.slot[aria-label="Cross main: Cross"]');
    await pads.set(0, { 2: 1 });
    await answered(h, 5);
    await pads.set(0, { 2: 0 });
    assert.deepEqual(await note(h), { note: 'Swapped Cross and Square', bad: false, waiting: false });

    await h.page.click('#rows button:has-text("Reset Controller 2")');
    await answered(h, 6);
    assert.equal(deviceLine(ini, before, 'pad2'), 'pad2 =');
    assert.deepEqual(
      edits(h).map((e) => [e.device, e.edit.edit, e.kind]),
      [
        [2, 'swap', 1],
        [2, 'invert', 1],
        [2, 'invert', 1],
        [2, 'shoulders', 1],
        [2, 'assign', 1],
        [2, 'reset', 1],
      ],
    );
  });
});

test('layouts are read again after the game exits; Reset tab resets every layout', async () => {
  await withControls({}, async (h, ini) => {
    await h.page.evaluate(countEdits);
    // The game's own menu changes the keyboard line while the launcher shows it.
    const text = fs.readFileSync(ini, 'utf8').replace(/^keyboard *=.*$/m, 'keyboard = circle:space');
    fs.writeFileSync(ini, text);
    await h.page.evaluate(() => window.__vktDeliver('game-exited', { code: 0, wants_update: false, played: 1 }));
    await h.page.waitForSelector('#rows button.slot[aria-label="Circle main: Space"]');

    await h.page.click('#reset-tab');
    await h.page.waitForSelector('#rows button.slot[aria-label="Circle main: C"]');
    assert.deepEqual(
      edits(h).map((e) => [e.device, e.edit.edit]),
      [0, 1, 2, 3, 4].map((d) => [d, 'reset']),
    );
    assert.equal(fs.readFileSync(ini, 'utf8').match(/^keyboard *=.*$/m)[0], 'keyboard =');
  });
});

test('an edit the native side fails shows its error as a red note and changes nothing', async () => {
  await withControls({ env: { VKT_SETTINGS: 'none' } }, async (h) => {
    await h.page.evaluate(countEdits);
    await slot(h, 'Circle main: C').click();
    await h.page.keyboard.press('Space');
    await answered(h, 1);
    assert.deepEqual(await note(h), { note: 'settings are off (VKT_SETTINGS)', bad: true, waiting: false });
    assert.equal(await h.page.getAttribute('#rows .bind-note', 'class'), 'row bind bind-note bad');
    assert.equal(await slot(h, 'Circle main: C').count(), 1);
  });
});

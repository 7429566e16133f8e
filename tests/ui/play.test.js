// The Play page and the footer against the real native side: the first-run view and choosing the
// disc, PLAY with the stand-in game and closing it, the rider card, and a folder without the game.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { closeBrowser } = require('./harness');
const {
  discImage,
  openPlay,
  restart,
  footerView,
  footerReads,
  callsFrom,
  settingsText,
  gameStarts,
  NO_UPDATES,
} = require('./helpers');

test.after(closeBrowser);

// The footer's update row with the update check off (before and after the update offer lands).
const UPDATE_ROW = /^(Up to date, version 0\.8\.12|Version 0\.8\.12\. Update checks are off\.)$/;
const RUNNING = 'The game is running. The launcher comes back when it closes.';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function firstRunView() {
  return {
    first: !$('home-first').hidden,
    ready: !$('home-ready').hidden,
    title: $('first-title').textContent,
    lead: $('first-lead').textContent,
    bold: Array.from($('first-lead').querySelectorAll('b'), (b) => b.textContent),
    hint: $('first-step').textContent,
    hintBad: $('first-step').classList.contains('bad'),
    files: $('first-files').hidden ? null : $('first-files').textContent,
    discFact: !$('fact-disc').hidden,
  };
}

// Records every text the status line shows, with the page's time, from now on.
function watchStatus() {
  window.statusLog = [];
  new MutationObserver(() => {
    window.statusLog.push({ at: performance.now(), text: $('status').textContent.trim() });
  }).observe($('status'), { childList: true, subtree: true, characterData: true });
}

function pickAnswer(h, image) {
  return h.launcher.call('pick_disc', { path: image });
}

test('a first start without a disc: the first-run view; a cancelled dialog changes nothing; a chosen image flashes, then the update row', async () => {
  const h = await openPlay({ settings: NO_UPDATES });
  try {
    assert.deepEqual(await h.page.evaluate(firstRunView), {
      first: true,
      ready: false,
      title: 'One step to the start gate',
      lead:
        'Velmoor Quenra plays from your own copy of Velmoor Torvane (USA, QVUS-40418) as an .iso file. ' +
        'It is checked here and remembered; nothing leaves your PC.',
      bold: ['your own copy'],
      hint: 'Any folder; the file stays where it is',
      hintBad: false,
      files: null,
      discFact: false,
    });
    assert.deepEqual(await h.page.evaluate(footerView), {
      status: 'No disc image yet',
      mark: 'dot dot warn',
      secondary: null,
      danger: null,
      dismiss: false,
      primary: { text: 'Choose disc', icon: 'i-disc', disabled: false, solid: true },
    });
    assert.equal(await h.page.evaluate(() => document.activeElement.id), 'primary');

    // The player closes the file dialog: nothing but the question went out, nothing changed.
    h.answerDialog(null);
    const cancelled = h.calls().length;
    await h.page.click('#primary');
    await sleep(400);
    assert.deepEqual(callsFrom(h, cancelled), ['pick_disc']);
    assert.equal((await h.page.evaluate(footerView)).status, 'No disc image yet');
    assert.equal((await h.page.evaluate(firstRunView)).first, true);
    assert.doesNotMatch(settingsText(h), /^iso\s*=\s*\S/m);

    const image = discImage('reference');
    h.answerDialog(image);
    await h.page.evaluate(watchStatus);
    await h.page.click('#primary');
    await footerReads(h, 'Disc image checked and saved');
    const flashed = await h.page.evaluate(() => $('status').querySelector('.line > .i').getAttribute('class'));
    assert.equal(flashed, 'i ok');
    await footerReads(h, UPDATE_ROW);
    const log = await h.page.evaluate(() => window.statusLog);
    const shown = log.find((entry) => entry.text === 'Disc image checked and saved');
    const after = log.find((entry) => entry.at > shown.at && entry.text !== shown.text);
    assert.ok(after.at - shown.at >= 3400, `the flash lasted ${after.at - shown.at} ms`);
    assert.ok(after.at - shown.at < 6000, `the flash lasted ${after.at - shown.at} ms`);

    const ready = await h.page.evaluate(() => ({
      first: !$('home-first').hidden,
      title: $('home-title').textContent,
      meta: $('home-meta').textContent,
      disc: $('fact-disc').hidden ? null : [$('fact-disc-name').textContent, $('fact-disc').title],
      primary: $('primary').textContent,
    }));
    assert.deepEqual(ready, {
      first: false,
      title: 'Ready to ride',
      meta: 'Version 0.8.12',
      disc: ['reference.iso', image],
      primary: 'Play',
    });
    assert.deepEqual(callsFrom(h, cancelled), ['pick_disc', 'pick_disc', 'check_disc']);
    assert.match(settingsText(h), new RegExp(`^iso\\s*=\\s*"?${image.replace(/[.]/g, '\\.')}"?\\s*$`, 'm'));

    // The disc fact opens Settings on the Game tab, with the Game tab's rows.
    await h.page.click('#fact-disc');
    assert.deepEqual(
      await h.page.evaluate(() => [
        document.body.dataset.page,
        $('page-settings').hidden,
        $('page-play').hidden,
        !!document.querySelector('#rows [data-row="iso"]'),
      ]),
      ['settings', false, true, true],
    );
  } finally {
    await h.close();
  }
});

test('an image of another release: its sentence and a link that opens the page on other releases, until dismissed', async () => {
  const h = await openPlay({ settings: NO_UPDATES });
  try {
    const other = discImage('other');
    const sentence = (await pickAnswer(h, other)).error;
    const [, before, address] = /^(.*) More: (https:\S+)$/.exec(sentence);
    h.answerDialog(other);
    await h.page.click('#primary');
    await footerReads(h, /^This is the European disc/);
    await h.page.evaluate(() => {
      window.around = 0;
      $('status').addEventListener('click', () => (window.around += 1));
      document.querySelector('.foot').addEventListener('click', () => (window.around += 1));
    });
    assert.deepEqual(await h.page.evaluate(footerView), {
      status: `${before} More about other releases`,
      mark: 'icon i bad',
      secondary: null,
      danger: null,
      dismiss: true,
      primary: { text: 'Choose disc', icon: 'i-disc', disabled: false, solid: true },
    });

    await h.page.click('#status button.link');
    while (!h.opened().includes(address)) await sleep(50);
    assert.equal(await h.page.evaluate(() => window.around), 0);
    assert.deepEqual(
      h.sent.filter((c) => c.call === 'open_link').map((c) => c.args),
      [{ url: address }],
    );

    await h.page.click('#dismiss');
    const view = await h.page.evaluate(footerView);
    assert.equal(view.status, 'No disc image yet');
    assert.equal(view.dismiss, false);
    assert.equal(await h.page.evaluate(() => document.activeElement.id), 'primary');
  } finally {
    await h.close();
  }
});

test('a remembered image that can no longer be used: "Choose your disc again" and the problem, with its link', async () => {
  const gone = path.join(path.dirname(discImage('reference')), 'gone.iso');
  const h = await openPlay({ settings: { ...NO_UPDATES, iso: gone } });
  try {
    const view = await h.page.evaluate(firstRunView);
    assert.equal(view.first, true);
    assert.equal(view.title, 'Choose your disc again');
    assert.equal(view.hint, "The file isn't there any more.");
    assert.equal(view.hintBad, true);
    assert.equal(view.discFact, false);
    assert.deepEqual(await h.page.evaluate(footerView), {
      status: "The disc image chosen before can't be used",
      mark: 'icon i bad',
      secondary: null,
      danger: null,
      dismiss: false,
      primary: { text: 'Choose disc', icon: 'i-disc', disabled: false, solid: true },
    });
    // No online check for an image that can't be used.
    assert.ok(!h.calls().includes('check_disc'));

    // Another release remembered: the step's hint carries the link; its click stays with the link.
    const other = discImage('other');
    const address = /More: (https:\S+)$/.exec((await pickAnswer(h, other)).error)[1];
    await h.launcher.call('save_setting', { key: 'iso', value: other });
    await restart(h);
    assert.match(await h.page.evaluate(() => $('first-step').textContent), /^This is the European disc .* More about other releases$/);
    await h.page.evaluate(() => {
      window.around = 0;
      document.querySelector('.step').addEventListener('click', () => (window.around += 1));
    });
    await h.page.click('#first-step button.link');
    while (!h.opened().includes(address)) await sleep(50);
    assert.equal(await h.page.evaluate(() => window.around), 0);
  } finally {
    await h.close();
  }
});

test('the first-run view for hosts that copy the disc into the app or have a files folder', async () => {
  const h = await openPlay({ settings: NO_UPDATES });
  const desktop = ['window', 'pc-settings', 'bindings', 'server', 'install-update', 'patch-notes', 'close-game'];
  // caps added, free space, lead, hint, the files line
  const cases = [
    [[], 0, 'It is checked here and remembered; nothing leaves your PC.', 'Any folder; the file stays where it is', null],
    [
      ['disc-import'],
      3758096384,
      'It is checked and copied into the app once; nothing leaves your device.',
      'It needs about 2.5 GB of free space. Free now: 3.5\u00a0GB.',
      null,
    ],
    [
      ['disc-import', 'files-folder'],
      0,
      'It is checked and copied into the app once; nothing leaves your device.',
      'It needs about 2.5 GB of free space. Free now: 0.0\u00a0GB.',
      'Or move the .iso into Files > On My iPhone > Velmoor Quenra, under any name.',
    ],
  ];
  try {
    for (const [caps, free, lead, hint, files] of cases) {
      h.snapshot = { caps: desktop.concat(caps), free_space: free };
      await restart(h);
      const view = await h.page.evaluate(firstRunView);
      assert.ok(view.lead.endsWith(lead), `${caps}: ${view.lead}`);
      assert.deepEqual([view.hint, view.files], [hint, files], String(caps));
    }
  } finally {
    await h.close();
  }
});

test('PLAY with the stand-in game: running, the close question, game-exited, and an error kept for after the run', async () => {
  const h = await openPlay({
    played: 59,
    settings: { ...NO_UPDATES, iso: discImage('reference') },
    env: { VKT_STANDIN_RUN_MS: '60000' },
  });
  try {
    assert.equal(await h.page.evaluate(() => $('fact-played').hidden), true);
    assert.match((await h.page.evaluate(footerView)).status, UPDATE_ROW);
    await h.page.click('#primary');
    await footerReads(h, RUNNING);
    assert.deepEqual(await h.page.evaluate(footerView), {
      status: RUNNING,
      mark: 'dot dot ok',
      secondary: { text: 'Close game', icon: null, disabled: false, solid: false },
      danger: null,
      dismiss: false,
      primary: { text: 'Running', icon: null, disabled: true, solid: true },
    });
    while (gameStarts(h).length === 0) await sleep(50);

    // A failed action while the game runs: its error waits for the run to end.
    h.answerDialog(discImage('other'));
    await h.page.evaluate(() => chooseDisc());
    await h.page.waitForFunction(() => state.error !== null);
    assert.equal((await h.page.evaluate(footerView)).status, RUNNING);

    await h.page.click('#secondary');
    assert.deepEqual(await h.page.evaluate(footerView), {
      status: 'Close the game? Progress since your last save is lost.',
      mark: 'dot dot warn',
      secondary: { text: 'Keep playing', icon: null, disabled: false, solid: false },
      danger: { text: 'Close game', icon: null, disabled: false, solid: true },
      dismiss: false,
      primary: { text: 'Running', icon: null, disabled: true, solid: true },
    });
    await h.page.click('#secondary');
    assert.equal((await h.page.evaluate(footerView)).status, RUNNING);
    assert.ok(!h.calls().includes('stop_game'));

    // The game plays on to an hour in all; the red button stops it, and "Running" stays until it has.
    fs.writeFileSync(path.join(h.launcher.gameDir, 'saves', 'playtime.txt'), '3600');
    await h.page.click('#secondary');
    // The watcher sees the end at its next poll, 0.4 s on: the footer is drawn long before that.
    await h.page.evaluate(() => $('danger').click());
    const closing = await h.page.evaluate(footerView);
    assert.equal(closing.status, RUNNING);
    assert.equal(closing.danger, null);
    await footerReads(h, /^This is the European disc/);
    assert.ok(h.calls().includes('stop_game'));
    const after = await h.page.evaluate(footerView);
    assert.deepEqual(after.primary, { text: 'Play', icon: 'i-play', disabled: false, solid: true });
    assert.equal(after.dismiss, true);
    assert.equal(await h.page.evaluate(() => $('fact-played').textContent), '1 h 0 min played');
    // The server is asked again after every run.
    assert.ok(h.calls().indexOf('server_status', h.calls().indexOf('stop_game')) > 0);

    // While the error shows, a confirmation does not replace it.
    await h.page.click('#rider');
    await h.page.keyboard.type('ada');
    await h.page.keyboard.press('Enter');
    await h.page.waitForFunction(() => $('rider-name').textContent === 'ADA');
    assert.match((await h.page.evaluate(footerView)).status, /^This is the European disc/);
    await h.page.click('#dismiss');
    assert.match((await h.page.evaluate(footerView)).status, UPDATE_ROW);
  } finally {
    await h.close();
  }
});

test('the played fact: hidden under a minute, then minutes, then hours and minutes', async () => {
  const h = await openPlay({ settings: NO_UPDATES });
  try {
    for (const [played, words] of [
      [0, null],
      [59, null],
      [60, '1 min played'],
      [3599, '59 min played'],
      [3600, '1 h 0 min played'],
      [7322, '2 h 2 min played'],
    ]) {
      h.snapshot = { played };
      await restart(h);
      const shown = await h.page.evaluate(() => ($('fact-played').hidden ? null : $('fact-played').textContent));
      assert.equal(shown, words, `${played} s`);
    }
  } finally {
    await h.close();
  }
});

test('PLAY while the rider name is being edited saves the name first, then starts the game', async () => {
  const h = await openPlay({
    settings: { ...NO_UPDATES, iso: discImage('reference') },
    env: { VKT_STANDIN_LOG: 'gs: software adapter: llvmpipe\\n' },
  });
  try {
    assert.equal(await h.page.evaluate(() => $('gpu-note').hidden), true);
    await h.page.click('#rider');
    assert.deepEqual(
      await h.page.evaluate(() => [document.activeElement.id, $('rider-hint').textContent, $('rider-name').hidden]),
      ['rider-input', 'Enter to save', true],
    );
    await h.page.keyboard.type('  ab-c d!!  ');
    assert.equal(await h.page.evaluate(() => $('rider-input').value), '  AB-C D  ');
    await h.page.click('#primary');
    while (gameStarts(h).length === 0) await sleep(50);
    assert.deepEqual(
      h.calls().filter((name) => ['rider_name', 'save_setting', 'play'].includes(name)),
      ['rider_name', 'save_setting', 'play'],
    );
    assert.deepEqual(
      h.sent.filter((c) => c.call === 'save_setting').map((c) => c.args),
      [{ key: 'name', value: 'AB-C D' }],
    );
    assert.match(settingsText(h), /^name\s*=\s*"?AB-C D"?\s*$/m);
    assert.equal(gameStarts(h).length, 1);

    // The run reported a software graphics adapter: after its exit the GPU note shows.
    await h.page.waitForFunction(() => !$('gpu-note').hidden);
    assert.equal(
      await h.page.evaluate(() => $('gpu-note').textContent.trim()),
      "This PC's graphics chip does not support Direct3D 12 or Vulkan. The game is running without graphics acceleration and will be very slow.",
    );
  } finally {
    await h.close();
  }
});

test('the rider card: typing keeps what the name rule allows, Escape puts the saved name back, Enter saves', async () => {
  const h = await openPlay({ settings: NO_UPDATES });
  const card = () => ({
    unset: $('rider').classList.contains('unset'),
    plate: $('rider-initial').textContent,
    name: $('rider-name').textContent,
    hint: $('rider-hint').textContent,
    editing: !$('rider-input').hidden,
  });
  try {
    assert.deepEqual(await h.page.evaluate(card), {
      unset: true,
      plate: '?',
      name: 'Your name',
      hint: 'Not set yet',
      editing: false,
    });
    assert.equal(await h.page.evaluate(() => $('rider-input').maxLength), 12);

    // typed, what the field shows
    for (const [typed, shown] of [
      ['rider_1', 'RIDER1'],
      ['abcdefghijklmnop', 'ABCDEFGHIJKL'],
      ['École', 'COLE'],
      ['a.b,c;d', 'ABCD'],
    ]) {
      await h.page.focus('#rider');
      await h.page.keyboard.press('Enter');
      await h.page.keyboard.type(typed);
      assert.equal(await h.page.evaluate(() => $('rider-input').value), shown, typed);
      await h.page.keyboard.press('Escape');
      assert.deepEqual(await h.page.evaluate(card), { unset: true, plate: '?', name: 'Your name', hint: 'Not set yet', editing: false });
    }
    await sleep(200);
    assert.ok(!h.calls().includes('save_setting'), 'Escape saves nothing');

    // Enter saves the cleaned name, confirms it, and draws the card.
    await h.page.focus('#rider');
    await h.page.keyboard.press(' ');
    await h.page.keyboard.type('  bo ');
    await h.page.keyboard.press('Enter');
    await footerReads(h, 'Rider name: BO');
    assert.deepEqual(await h.page.evaluate(card), { unset: false, plate: 'B', name: 'BO', hint: 'Rider name', editing: false });
    assert.equal(await h.page.evaluate(() => document.activeElement.id), 'rider');
    assert.match(settingsText(h), /^name\s*=\s*"?BO"?\s*$/m);

    // While editing, a press on the card outside the field keeps the focus there; the click ends
    // editing; the same name again writes nothing.
    // (While editing the field takes the card's width: the press lands on the hint under it.)
    await h.page.click('#rider');
    const plate = await h.page.locator('#rider-hint').boundingBox();
    await h.page.mouse.move(plate.x + 5, plate.y + 5);
    await h.page.mouse.down();
    assert.equal(await h.page.evaluate(() => document.activeElement.id), 'rider-input');
    await h.page.mouse.up();
    await h.page.waitForFunction(() => $('rider-input').hidden);
    await sleep(200);
    assert.equal(h.sent.filter((c) => c.call === 'save_setting').length, 1);
  } finally {
    await h.close();
  }
});

test('a setting still being saved stops PLAY after 5 s; "Try again" repeats the same PLAY', async () => {
  const h = await openPlay({ settings: { ...NO_UPDATES, iso: discImage('reference') } });
  try {
    const release = h.hold('save_setting');
    await h.page.click('#rider');
    await h.page.keyboard.type('zed');
    await h.page.keyboard.press('Enter');
    await h.page.click('#primary');
    await footerReads(h, "A setting is still being saved, so the game didn't start. Try again in a moment.");
    const view = await h.page.evaluate(footerView);
    assert.deepEqual(view.secondary, { text: 'Try again', icon: 'i-play', disabled: false, solid: true });
    assert.equal(view.dismiss, true);
    assert.ok(!h.calls().includes('play'));

    release();
    await h.page.waitForFunction(() => $('rider-name').textContent === 'ZED');
    await h.page.click('#secondary');
    while (gameStarts(h).length === 0) await sleep(50);
    assert.deepEqual(h.calls().filter((name) => name === 'play'), ['play']);
    await h.page.waitForFunction(() => $('dismiss').hidden);
  } finally {
    await h.close();
  }
});

test('a folder without the game: the "Open folder" row opens the game folder', async () => {
  const h = await openPlay({ game: false, settings: { ...NO_UPDATES, iso: discImage('reference') } });
  try {
    assert.deepEqual(await h.page.evaluate(footerView), {
      status: "The game isn't in this folder. Unzip the whole release together.",
      mark: 'icon i bad',
      secondary: { text: 'Open folder', icon: 'i-folder', disabled: false, solid: true },
      danger: null,
      dismiss: false,
      primary: { text: 'Play', icon: 'i-play', disabled: true, solid: true },
    });
    const from = h.calls().length;
    await h.page.click('#secondary');
    while (!h.opened().length) await sleep(50);
    assert.deepEqual(h.opened(), [path.resolve(h.launcher.gameDir)]);
    assert.deepEqual(callsFrom(h, from), ['open_folder']);
  } finally {
    await h.close();
  }
});

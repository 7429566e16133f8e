// A phone's disc import through a phone host on the message bridge: the page in Chromium, the phone's
// own calls scripted by each test, everything else answered by the real native side.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { started, closeBrowser } = require('./harness');
const { openPhone, PHONE_CAPS } = require('./phone_host');

test.after(closeBrowser);

const GB = 1073741824;
const COPY = '/data/user/0/net.velmoor.quenra/files/disc.iso';

// Runs in the page: the footer as the player sees it.
function readFooter() {
  const shown = (id) => {
    const node = document.getElementById(id);
    return node.hidden ? null : node.textContent.trim();
  };
  const status = document.getElementById('status');
  const line = status.querySelector('.line');
  const mark = line && line.firstElementChild && line.firstElementChild.getAttribute('class');
  const small = status.querySelector('.small');
  const bar = status.querySelector('.bar > span');
  return {
    mark: line && line.children.length > 1 ? mark : null,
    line: line ? line.textContent : '',
    small: small ? small.textContent : null,
    bar: bar ? bar.style.width : null,
    secondary: shown('secondary'),
    danger: shown('danger'),
    dismiss: !document.getElementById('dismiss').hidden,
    primary: shown('primary'),
    enabled: !document.getElementById('primary').disabled,
  };
}

// Waits until the footer's status line (its first line, without the import's small one) is these
// words, and returns the footer.
async function statusLineIs(page, words) {
  await page.waitForFunction(
    (want) => {
      const line = document.querySelector('#status .line');
      return !!line && line.textContent === want;
    },
    words,
    { timeout: 8000 },
  );
  return page.evaluate(readFooter);
}

async function click(page, id) {
  await page.evaluate((which) => document.getElementById(which).click(), id);
}

test('a whole import: checking, copying, the flash, the delete question refused then accepted', async () => {
  const phone = await openPhone({ snapshot: { free_space: 5.5 * GB } });
  const { page } = phone;
  try {
    await started(phone.harness);
    const first = await page.evaluate(() => ({
      lead: document.getElementById('first-lead').textContent,
      hint: document.getElementById('first-step').textContent,
      files: !document.getElementById('first-files').hidden,
    }));
    assert.deepEqual(first, {
      lead: 'Velmoor Quenra plays from your own copy of Velmoor Torvane (USA, QVUS-40418) as an .iso file. It is checked and copied into the app once; nothing leaves your device.',
      hint: 'It needs about 2.5 GB of free space. Free now: 5.5\u00a0GB.',
      files: false,
    });
    await statusLineIs(page, 'No disc image yet');

    phone.answer('pick_disc', () => ({ job: 1 }));
    await click(page, 'primary');
    assert.deepEqual(await statusLineIs(page, 'Checking the file…'), {
      mark: 'dot busy',
      line: 'Checking the file…',
      small: 'A file on a cloud drive is downloaded first: this can take a few minutes.',
      bar: null,
      secondary: null,
      danger: null,
      dismiss: false,
      primary: 'Play',
      enabled: false,
    });
    // While busy neither PLAY nor another choice goes out, however they are asked for.
    await click(page, 'primary');
    await page.evaluate(() => chooseDisc());
    await phone.importEvent({ job: 1, stage: 'checking' });

    await phone.importEvent({ job: 1, stage: 'copying', done: GB, total: 2.5 * GB });
    assert.deepEqual(await statusLineIs(page, 'Copying the disc image: 1.0\u00a0GB of 2.5\u00a0GB'), {
      mark: null,
      line: 'Copying the disc image: 1.0\u00a0GB of 2.5\u00a0GB',
      small: 'Keep the app open: this takes a minute or two.',
      bar: '40%',
      secondary: null,
      danger: null,
      dismiss: false,
      primary: 'Play',
      enabled: false,
    });
    await phone.harness.screenshot('import-copying');
    // A host that gives no total: the amount alone and an empty bar.
    await phone.importEvent({ job: 1, stage: 'copying', done: 2 * GB, total: 0 });
    const unknown = await statusLineIs(page, 'Copying the disc image: 2.0\u00a0GB');
    assert.equal(unknown.bar, '0%');

    // Copied: the snapshot now names the copy, whose online check starts over.
    phone.snapshot = { free_space: 3 * GB, disc_size: 2.5 * GB, settings: { iso: COPY } };
    phone.answer('check_disc', () => ({ path: COPY, usa: true }));
    const snapshots = phone.called('snapshot').length;
    await phone.importEvent({ job: 1, stage: 'done', deletable: true, size: 2.5 * GB });
    const flashed = await statusLineIs(page, 'The disc image is copied and checked.');
    assert.equal(flashed.mark, 'i ok');
    assert.equal(phone.called('snapshot').length, snapshots + 1);
    await page.waitForFunction(() => state.discCheck && state.discCheck.usa === true);
    assert.equal(phone.called('check_disc').length, 1);
    assert.deepEqual(
      await page.evaluate(() => [document.getElementById('home-first').hidden, document.getElementById('fact-disc-name').textContent]),
      [true, 'disc.iso'],
    );

    const ask = 'The game has its own copy now. The file you chose still takes 2.5\u00a0GB: delete it to get that space back?';
    assert.deepEqual(await statusLineIs(page, ask), {
      mark: 'i ok',
      line: ask,
      small: null,
      bar: null,
      secondary: 'Keep it',
      danger: 'Delete it',
      dismiss: false,
      primary: 'Play',
      enabled: true,
    });
    await phone.harness.screenshot('import-delete-question');

    // The host refuses: the question stays while it deletes, then comes back with the refusal.
    let refuse;
    phone.answer('delete_original', () => new Promise((resolve) => (refuse = resolve)));
    await click(page, 'danger');
    const deleting = await statusLineIs(page, 'Deleting the original file…');
    assert.deepEqual([deleting.mark, deleting.secondary, deleting.danger, deleting.enabled], ['dot busy', null, null, false]);
    await click(page, 'primary');
    refuse(false);
    const refused = "The original file couldn't be deleted and still takes 2.5\u00a0GB. Try again, or keep it and delete it later in your file manager.";
    const again = await statusLineIs(page, refused);
    assert.deepEqual([again.mark, again.secondary, again.danger, again.primary, again.enabled], ['i warn', 'Keep it', 'Delete it', 'Play', true]);

    phone.answer('delete_original', () => true);
    await click(page, 'danger');
    await statusLineIs(page, 'The original file is deleted.');
    assert.deepEqual(phone.called('delete_original').map((c) => c.args), [{ job: 1 }, { job: 1 }]);
    assert.equal(await page.evaluate(() => state.disc.stage), 'kept');
    assert.deepEqual(phone.called('pick_disc').length, 1);
    assert.deepEqual(phone.called('play'), []);
    assert.deepEqual(phone.harness.errors, []);
  } finally {
    await phone.close();
  }
});

test('"Play" while asked keeps the original and plays; kept from the host ends the question', async () => {
  const phone = await openPhone({ snapshot: { disc_size: 2.5 * GB, settings: { iso: COPY } } });
  const { page } = phone;
  try {
    await started(phone.harness);
    phone.answer('check_disc', () => ({ path: COPY, usa: true }));
    phone.answer('play', () => null);
    const ask = 'The game has its own copy now. The file you chose still takes 2.5\u00a0GB: delete it to get that space back?';

    await phone.importEvent({ job: 7, stage: 'done', deletable: true, size: 2.5 * GB });
    await statusLineIs(page, ask);
    await click(page, 'primary');
    await page.waitForFunction(() => state.starting);
    assert.equal(phone.called('play').length, 1);
    assert.equal(await page.evaluate(() => state.disc.stage), 'kept');
    assert.deepEqual(phone.called('delete_original'), []);

    // Back from the game; the host may end the question itself.
    await phone.send('resumed', {});
    await page.waitForFunction(() => !state.starting);
    await phone.importEvent({ job: 8, stage: 'done', deletable: true, size: 2.5 * GB });
    await statusLineIs(page, ask);
    await phone.importEvent({ job: 8, stage: 'kept' });
    await statusLineIs(page, 'The disc image is copied and checked.');
    assert.equal(await page.evaluate(() => state.disc.stage), 'kept');
    assert.deepEqual(phone.harness.errors, []);
  } finally {
    await phone.close();
  }
});

// [problem the host sends, its text, whether "Try again" is offered].
const PROBLEMS = [
  [
    { code: 'disc.problem.noRoom', params: { need: 2.5 * GB, free: 1.2 * GB } },
    'This disc image needs 2.5\u00a0GB of free space, and the device has 1.2\u00a0GB. Free up some space, then try again.',
    true,
  ],
  [{ code: 'disc.problem.noPicker', params: {} }, 'This device has no file picker.', false],
  [{ code: 'disc.problem.openFailed', params: { detail: 'EACCES' } }, "The file can't be opened (EACCES).", false],
  [{ code: 'disc.problem.copyFailed', params: { detail: 'I/O error' } }, 'The copy failed (I/O error).', false],
  [{ code: 'disc.problem.outOfSpace', params: {} }, 'The device ran out of space while copying.', false],
  ['The cloud drive stopped the download.', 'The cloud drive stopped the download.', false],
];

test('each problem shows its text with "Choose another file", and "Try again" for a lack of room', async () => {
  const phone = await openPhone();
  const { page } = phone;
  try {
    await started(phone.harness);
    // An error in the footer gives way to a problem, so the two never show at once.
    phone.answer('pick_disc', () => {
      throw 'The picker closed.';
    });
    await click(page, 'primary');
    assert.equal((await statusLineIs(page, 'The picker closed.')).dismiss, true);

    let job = 1;
    for (const [problem, text, retry] of PROBLEMS) {
      await phone.importEvent({ job: job, stage: 'problem', problem });
      const shown = await statusLineIs(page, text);
      assert.deepEqual(
        [shown.mark, shown.secondary, shown.dismiss, shown.primary, shown.enabled],
        ['i bad', retry ? 'Try again' : null, false, 'Choose another file', true],
        text,
      );
      job += 1;
    }

    // Late events of an older job or of the failed one change nothing.
    await phone.importEvent({ job: 1, stage: 'problem', problem: PROBLEMS[0][0] });
    await phone.importEvent({ job: 6, stage: 'copying', done: 1, total: 2 });
    await phone.idle();
    assert.equal((await page.evaluate(readFooter)).line, PROBLEMS[5][1]);

    // Try again starts the failed job over, or a new one, as the host answers.
    await phone.importEvent({ job: 7, stage: 'problem', problem: PROBLEMS[0][0] });
    await statusLineIs(page, PROBLEMS[0][1]);
    for (const answer of [{ job: 7 }, { job: 9 }]) {
      phone.answer('retry_import', () => answer);
      await click(page, 'secondary');
      await statusLineIs(page, 'Checking the file…');
      assert.equal(await page.evaluate(() => state.disc.job), answer.job);
      await phone.importEvent({ job: answer.job, stage: 'problem', problem: PROBLEMS[0][0] });
      await statusLineIs(page, PROBLEMS[0][1]);
    }
    assert.deepEqual(phone.called('retry_import').map((c) => c.args), [{ job: 7 }, { job: 7 }]);

    // A retry that fails shows its error over the problem until dismissed; one answered with
    // nothing changes nothing.
    phone.answer('retry_import', () => {
      throw { code: 'disc.problem.noPicker', params: {} };
    });
    await click(page, 'secondary');
    const failed = await statusLineIs(page, 'This device has no file picker.');
    assert.deepEqual([failed.secondary, failed.dismiss], ['Try again', true]);
    await click(page, 'dismiss');
    await statusLineIs(page, PROBLEMS[0][1]);
    phone.answer('retry_import', () => null);
    await click(page, 'secondary');
    // Choose another file: a cancelled pick changes nothing either; a pick starts its job.
    phone.answer('pick_disc', () => null);
    await click(page, 'primary');
    await phone.idle();
    assert.equal((await page.evaluate(readFooter)).line, PROBLEMS[0][1]);
    phone.answer('pick_disc', () => ({ job: 12 }));
    await click(page, 'primary');
    await statusLineIs(page, 'Checking the file…');
    assert.equal(await page.evaluate(() => state.disc.job), 12);
    assert.deepEqual(phone.harness.errors, []);
  } finally {
    await phone.close();
  }
});

// [language, the two sizes of a lack of room as that language writes them].
const NUMBER_FORMS = [
  ['de', '2,5\u00a0GB', '1,2\u00a0GB'],
  ['fr', '2,5\u00a0Go', '1,2\u00a0Go'],
  ['ja', '2.5\u00a0GB', '1.2\u00a0GB'],
];

test("a lack of room shows both sizes in the language's own number form", async () => {
  for (const [code, need, free] of NUMBER_FORMS) {
    const phone = await openPhone({ languages: [code] });
    try {
      await started(phone.harness);
      await phone.importEvent({ job: 1, stage: 'problem', problem: PROBLEMS[0][0] });
      await phone.page.waitForFunction(() => state.disc.stage === 'problem');
      const shown = await phone.page.evaluate(readFooter);
      const words = await phone.page.evaluate(() => t('disc.problem.noRoom', { need: '{need}', free: '{free}' }));
      assert.notEqual(words, 'disc.problem.noRoom');
      assert.equal(shown.line, words.replace('{need}', need).replace('{free}', free), code);
    } finally {
      await phone.close();
    }
  }
});

test('the first-run view of a phone whose app has its own folder, and a cancelled pick', async () => {
  const phone = await openPhone({ caps: [...PHONE_CAPS, 'files-folder'], snapshot: { free_space: 0 } });
  const { page } = phone;
  try {
    await started(phone.harness);
    const first = await page.evaluate(() => [
      document.getElementById('first-step').textContent,
      document.getElementById('first-files').hidden,
      document.getElementById('first-files').textContent,
    ]);
    assert.deepEqual(first, [
      'It needs about 2.5 GB of free space. Free now: 0.0\u00a0GB.',
      false,
      'Or move the .iso into Files > On My iPhone > Velmoor Quenra, under any name.',
    ]);
    phone.answer('pick_disc', () => null);
    await click(page, 'primary');
    await phone.idle();
    const after = await statusLineIs(page, 'No disc image yet');
    assert.deepEqual([after.primary, after.dismiss], ['Choose disc', false]);
    assert.deepEqual(await page.evaluate(() => state.disc), { stage: 'idle', job: 0 });
    assert.equal(phone.called('pick_disc').length, 1);
  } finally {
    await phone.close();
  }
});

test('while an import is busy the disc row is disabled; the Game tab shows the copy\'s online note', async () => {
  const phone = await openPhone({
    snapshot: { disc_size: 2.5 * GB, settings: { iso: COPY } },
    answers: { check_disc: () => ({ path: COPY, usa: false }) },
  });
  const { page } = phone;
  const button = page.locator('#rows .row[data-row="iso"] .control button');
  try {
    await started(phone.harness);
    await page.waitForFunction(() => state.discCheck && state.discCheck.usa === false);
    await page.click('.nav button[data-page="settings"]');
    await page.click('#tabs [data-tab="game"]');
    assert.match(await page.locator('#rows-note').textContent(), /^Offline only: /);
    const hint = (await page.locator('#rows .row[data-row="iso"] .hint').textContent()).trim();
    assert.equal(hint, 'Velmoor Torvane (USA), copied into the app: 2.5\u00a0GB');
    assert.deepEqual([(await button.textContent()).trim(), await button.isDisabled()], ['Replace', false]);

    phone.answer('pick_disc', () => ({ job: 1 }));
    await button.click();
    await statusLineIs(page, 'Checking the file…');
    assert.equal(await button.isDisabled(), true);
    await phone.importEvent({ job: 1, stage: 'problem', problem: 'The cloud drive stopped the download.' });
    await statusLineIs(page, 'The cloud drive stopped the download.');
    assert.equal(await button.isDisabled(), false);
    assert.equal(phone.called('pick_disc').length, 1);
    assert.deepEqual(phone.harness.errors, []);
  } finally {
    await phone.close();
  }
});

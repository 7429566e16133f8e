// The Settings pages in Chromium against the real native side: which tabs and rows a host shows,
// every control type written to vkt.ini byte for byte, the greyed rows and the resets, the
// Resolution row's words from the game's log, failures and the language change.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openPage, started, closeBrowser } = require('./harness');
const { STAND_IN, discImage } = require('./helpers');

test.after(closeBrowser);

const HEADER =
  '; Velmoor Quenra settings: one "key = value" per line. The launcher and\n' +
  '; OPTIONS > QUENRA SETTINGS in the game write them here. VKT_* environment variables override them.\n';

const DESKTOP = ['window', 'pc-settings', 'bindings', 'server', 'install-update', 'patch-notes', 'close-game'];
const PHONE = ['touch-settings', 'touch-editor', 'direct-start', 'server', 'patch-notes', 'help', 'share-log'];

function iniPath(h) {
  return path.join(h.launcher.gameDir, 'vkt.ini');
}

function ini(h) {
  return fs.readFileSync(iniPath(h), 'utf8');
}

// Opens the page on a game folder holding the stand-in game (options as the harness's, plus ini:
// the settings file's text, and log: the game's vkt.log, both written before the page starts on
// them) and shows Settings.
async function openSettings(options = {}) {
  const h = await openPage({
    ...options,
    prepare: async (harness) => {
      fs.copyFileSync(STAND_IN, path.join(harness.launcher.gameDir, 'vkt.exe'));
      writeFolder(harness, options);
    },
  });
  try {
    await settingsShown(h);
  } catch (error) {
    await h.close();
    throw error;
  }
  return h;
}

function writeFolder(h, options) {
  if (options.ini !== undefined) fs.writeFileSync(iniPath(h), options.ini);
  if (options.log !== undefined) fs.writeFileSync(path.join(h.launcher.gameDir, 'vkt.log'), options.log);
}

async function settingsShown(h) {
  await started(h);
  h.sent.length = 0;
  await h.page.click('.nav button[data-page="settings"]');
}

// Starts the page again on the same native side, with ini and log written first.
async function restart(h, options) {
  writeFolder(h, options);
  await h.page.reload();
  await settingsShown(h);
}

async function tab(h, id) {
  await h.page.click(`#tabs [data-tab="${id}"]`);
}

function row(h, key) {
  return h.page.locator(`#rows .row[data-row="${key}"]`);
}

// The shown tabs' ids and the rows each draws, read from the page by clicking through the strip.
async function layout(h) {
  const ids = await h.page.$$eval('#tabs [data-tab]', (tabs) => tabs.map((b) => b.getAttribute('data-tab')));
  const rows = {};
  for (const id of ids) {
    await tab(h, id);
    rows[id] = await h.page.$$eval('#rows > .row:not(.bind)', (all) => all.map((r) => r.getAttribute('data-row')));
  }
  return { ids, rows };
}

async function flashed(h, text) {
  await h.page.waitForFunction((want) => $('status').textContent === want, text);
}

async function hint(h, key) {
  return (await row(h, key).locator('.hint').textContent()).trim();
}

async function until(check) {
  while (!check()) await new Promise((resolve) => setTimeout(resolve, 20));
}

function saves(h) {
  return h.sent.filter((c) => c.call === 'save_setting').map((c) => [c.args.key, c.args.value]);
}

test('the tabs and rows by capability: the desktop set and a phone set', async () => {
  const cases = [
    {
      caps: DESKTOP,
      tabs: {
        graphics: [
          'scale',
          'VKT_ASPECT',
          'VKT_PRESENT_FILTER',
          'fps',
          'perf_counter',
          'vsync',
          'textures',
          'font',
          'native_vu',
          'brightness',
          'contrast',
          'saturation',
          'gamma',
          'row.resetPicture',
        ],
        display: ['window', 'size', 'widescreen'],
        game: ['iso', 'skip_movies', 'unlock_all', 'auto_update', 'language'],
        controls: ['stick_dead_zone', 'sticks', 'prompts', 'vibration'],
        online: ['names', 'name', 'server', 'discord'],
      },
      sub: 'The same settings as QUENRA SETTINGS in the game, saved to vkt.ini. Changes apply the next time the game starts.',
      updates: ['Ask', 'Automatic', 'Off'],
      updatesHint: 'Online races need the newest version',
      aspectHint: "Wide fits your monitor's shape; 16:9 is always 16:9",
    },
    {
      caps: PHONE,
      tabs: {
        graphics: [
          'scale',
          'VKT_ASPECT',
          'widescreen',
          'fps',
          'perf_counter',
          'native_vu',
          'shadows',
          'brightness',
          'contrast',
          'saturation',
          'gamma',
          'row.resetPicture',
        ],
        touch: ['touch_preset', 'touch_hand', 'touch_steer', 'touch_size', 'touch_style', 'row.touchEdit'],
        game: ['iso', 'skip_movies', 'unlock_all', 'auto_update', 'launcher', 'language'],
        online: ['name'],
      },
      sub: 'The same settings as SETTINGS in the game, saved to vkt.ini. Changes apply the next time the game starts.',
      updates: ['Ask', 'Off'],
      updatesHint: 'Looks for a new release each time the launcher opens and says so here. Nothing is downloaded.',
      aspectHint: "Wide fits your screen's shape; 16:9 is always 16:9",
    },
  ];
  for (const c of cases) {
    const h = await openSettings({ snapshot: { caps: c.caps } });
    try {
      const shown = await layout(h);
      assert.deepEqual(shown.ids, Object.keys(c.tabs), c.caps.join());
      assert.deepEqual(shown.rows, c.tabs, c.caps.join());
      assert.equal(await h.page.textContent('#settings-sub'), c.sub);
      assert.deepEqual(await h.page.$$eval('#tabs button', (b) => b.map((x) => x.textContent)), shown.ids.map(name));

      await tab(h, 'game');
      assert.deepEqual(await row(h, 'auto_update').locator('.seg button').allTextContents(), c.updates);
      assert.equal(await hint(h, 'auto_update'), c.updatesHint);
      await tab(h, 'graphics');
      assert.equal(await hint(h, 'VKT_ASPECT'), c.aspectHint);
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  }
});

function name(id) {
  return id[0].toUpperCase() + id.slice(1);
}

// Presses the seg button of a value, picks a list entry, presses a switch or a step button, types.
const seg = (key, value) => (h) => row(h, key).locator(`.seg button[data-value="${value}"]`).click();
const pick = (key, value) => (h) => row(h, key).locator('select').selectOption(value);
const flip = (key) => (h) => row(h, key).locator('.switch').click();
const more = (key) => (h) => row(h, key).getByRole('button', { name: /: more$/ }).click();
const press = (key) => (h) => row(h, key).locator('.control button').click();
const type = (key, text) => async (h) => {
  const field = row(h, key).locator('input');
  await field.fill(text);
  await field.press('Tab');
};

test('one change per control type lands in vkt.ini byte for byte and flashes its words', async () => {
  // Carriage returns, a byte order mark, a comment, a section header, an unknown key and a second
  // line for fps all stay as the settings file rules say.
  const seed = ['\ufeff# my own notes', 'fps = 120', '[extra]', 'mystery = keep me ; really', 'VKT_FPS = 240'];
  let lines = seed.slice();
  const file = () => lines.map((l) => l + '\r\n').join('');
  const steps = [
    ['graphics', seg('VKT_ASPECT', '16:9'), 'Saved. Picture: 16:9', { add: ['VKT_ASPECT = 16:9'] }],
    ['graphics', pick('fps', '144'), 'Saved. Frame rate: 144 fps', { swap: ['fps = 120', 'fps = 144'], drop: 'VKT_FPS = 240' }],
    ['graphics', flip('vsync'), 'Saved. V-Sync: off', { add: ['vsync = 0'] }],
    ['graphics', more('brightness'), 'Saved. Brightness: 110%', { add: ['brightness = 110'] }],
    [
      'graphics',
      press('row.resetPicture'),
      'Saved. Picture back to normal',
      { swap: ['brightness = 110', 'brightness = 100'], add: ['contrast = 100', 'saturation = 100', 'gamma = 1.0'] },
    ],
    ['display', seg('window', 'windowed'), 'Saved. Display: Window', { add: ['window = windowed'] }],
    ['display', pick('size', '1280x960'), 'Saved. Window size: 1280x960', { add: ['width = 1280', 'height = 960'] }],
    ['game', flip('unlock_all'), 'Saved. Unlock All: on', { add: ['unlock_all = 1'] }],
    ['game', seg('auto_update', 'off'), 'Saved. Updates: Off', { add: ['auto_update = off'] }],
    ['controls', pick('stick_dead_zone', '20'), 'Saved. Stick dead zone: 20%', { add: ['stick_dead_zone = 20'] }],
    [
      'online',
      type('server', '  wss://race.example.test/a;b  '),
      'Saved. Race server address: wss://race.example.test/a;b',
      { add: ['server = "wss://race.example.test/a;b"'] },
    ],
    [
      'online',
      type('server', ''),
      'Saved. Race server address: official',
      { swap: ['server = "wss://race.example.test/a;b"', 'server ='] },
    ],
    ['online', type('name', 'rider-one!'), 'Rider name: RIDER-ONE', { add: ['name = RIDER-ONE'] }],
  ];

  const h = await openSettings({ ini: file() });
  try {
    for (const [id, act, words, change] of steps) {
      await tab(h, id);
      await act(h);
      await flashed(h, words);
      if (change.swap) lines[lines.indexOf(change.swap[0])] = change.swap[1];
      if (change.drop) lines = lines.filter((l) => l !== change.drop);
      if (change.add) lines.push(...change.add);
      assert.equal(ini(h), file(), words);
    }
    // The field typed into keeps only what the name rule allows; the emptied server shows empty.
    assert.equal(await row(h, 'name').locator('input').inputValue(), 'RIDER-ONE');
    assert.equal(await row(h, 'server').locator('input').inputValue(), '');
    assert.equal(await h.page.textContent('#rider-name'), 'RIDER-ONE');
    assert.deepEqual(h.errors, []);
  } finally {
    await h.close();
  }
});

test('Window size is greyed unless Display is Window, and Reset tab still resets it', async () => {
  const h = await openSettings({ ini: HEADER + 'width = 1280\nheight = 960\nwidescreen = 0\n' });
  try {
    await tab(h, 'display');
    const size = row(h, 'size');
    assert.equal(await size.getAttribute('class'), 'row off');
    assert.equal(await size.locator('select').isDisabled(), true);
    assert.equal(await hint(h, 'size'), 'Only for Display: Window');
    assert.equal(await size.locator('select').inputValue(), '1280x960');

    await seg('window', 'windowed')(h);
    await flashed(h, 'Saved. Display: Window');
    assert.equal(await size.getAttribute('class'), 'row');
    assert.equal(await size.locator('select').isDisabled(), false);
    assert.equal(await hint(h, 'size'), "The game window's size");

    await seg('window', 'fullscreen')(h);
    await flashed(h, 'Saved. Display: Fullscreen');
    await h.page.click('#reset-tab');
    await flashed(h, 'Display is back to the defaults');
    assert.equal(ini(h), HEADER + 'width = monitor\nheight = monitor\nwidescreen = 1\nwindow = borderless\n');
    assert.deepEqual(saves(h).slice(-3), [
      ['window', 'borderless'],
      ['size', 'monitor'],
      ['widescreen', '1'],
    ]);
    assert.equal(await row(h, 'window').locator('.seg button.on').textContent(), 'Borderless');
    assert.equal(await size.getAttribute('class'), 'row off');
  } finally {
    await h.close();
  }
});

test('Reset tab on Online keeps the rider name and empties the server address', async () => {
  const seed = HEADER + 'name = OLD RIDER\nserver = wss://mine.example.test\nnames = large\ndiscord = off\n';
  const h = await openSettings({ ini: seed });
  try {
    await tab(h, 'online');
    assert.equal(await row(h, 'server').locator('input').inputValue(), 'wss://mine.example.test');
    await h.page.click('#reset-tab');
    await flashed(h, 'Online is back to the defaults');
    assert.equal(ini(h), HEADER + 'name = OLD RIDER\nserver =\nnames = small\ndiscord = on\n');
    assert.equal(await row(h, 'name').locator('input').inputValue(), 'OLD RIDER');
    assert.equal(await row(h, 'server').locator('input').inputValue(), '');
    assert.equal(await row(h, 'names').locator('.seg button.on').textContent(), 'Small');
  } finally {
    await h.close();
  }
});

test('stepping: the ends do nothing and are marked, a value written by hand steps to a choice', async () => {
  // the value in vkt.ini, the button, what the row shows, what gets written (null: nothing)
  const cases = [
    ['150', 'more', '150%', null],
    ['150', 'less', '150%', '140'],
    ['50', 'less', '50%', null],
    ['105', 'more', '105', '110'],
    ['105', 'less', '105', '100'],
    ['bright', 'more', 'bright', '110'],
  ];
  const h = await openSettings();
  try {
    for (const [value, button, shows, written] of cases) {
      const seed = HEADER + `brightness = ${value}\n`;
      await restart(h, { ini: seed });
      const step = row(h, 'brightness');
      const target = step.getByRole('button', { name: `Brightness: ${button}` });
      assert.equal(await step.locator('.value').textContent(), shows);
      assert.equal(await step.locator('.value').getAttribute('aria-live'), 'polite');
      assert.equal(await target.getAttribute('aria-disabled'), written === null ? 'true' : null, `${value} ${button}`);
      const before = saves(h).length;
      // A real click, also on a button marked disabled (which Playwright would wait on).
      await target.click({ force: true });
      if (written === null) {
        await h.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
        assert.equal(saves(h).length, before, `${value} ${button} writes nothing`);
        assert.equal(ini(h), seed);
      } else {
        await flashed(h, `Saved. Brightness: ${written}%`);
        assert.equal(ini(h), HEADER + `brightness = ${written}\n`);
        assert.equal(await step.locator('.value').textContent(), `${written}%`);
      }
    }
  } finally {
    await h.close();
  }
});

// A scale line of the game's log.
function scaleLine(used, asked, limit, reason) {
  const why = { memory: ' (graphics memory exhausted)', texture: ' (largest texture 16384)', gpu: '' }[reason];
  return `gs native: resolution scale ${used}x, capped: ${asked} asked; this GPU allows up to ${limit}x${why}\n`;
}

test('Resolution: the choices and the hint follow the last run and the highest scale', async () => {
  const ALL = ['1x', '2x', '3x', '4x', '5x', '6x', '7x', '8x', 'Match window'];
  const cases = [
    {
      name: 'limit 4 for memory with 6x set',
      ini: 'scale = 6\n',
      log: scaleLine(4, '6x', 4, 'memory'),
      options: ['1x', '2x', '3x', '4x', '5x (runs at 4x)', '6x (runs at 4x)', '7x (runs at 4x)', '8x (runs at 4x)', 'Match window'],
      hint: "Your GPU's memory allows up to 4x; 6x runs at 4x",
      then: ['2', "Your GPU's memory allows up to 4x"],
    },
    {
      name: 'the window matched under a texture limit',
      ini: 'scale = window\n',
      log: scaleLine(3, 'window', 5, 'texture'),
      options: ['1x', '2x', '3x', '4x', '5x', '6x (runs at 5x)', '7x (runs at 5x)', '8x (runs at 5x)', 'Match window'],
      hint: "The resolution matched to the window came out at 3x last time; your GPU's largest texture allows up to 5x",
    },
    {
      name: 'the window matched with no limit below 8x',
      ini: 'scale = window\n',
      log: scaleLine(5, 'canvas', 8, 'gpu'),
      options: ALL,
      hint: 'The resolution matched to the window came out at 5x last time',
      then: ['3', 'How sharp the 3D picture is drawn. 1x is the PS2\'s own.'],
    },
    {
      name: "the chip's own limit",
      ini: '',
      log: scaleLine(2, '2x', 6, 'gpu'),
      options: ['1x', '2x', '3x', '4x', '5x', '6x', '7x (runs at 6x)', '8x (runs at 6x)', 'Match window'],
      hint: 'Your GPU allows up to 6x',
    },
    {
      name: 'no report',
      ini: '',
      log: '',
      options: ALL,
      hint: "How sharp the 3D picture is drawn. 1x is the PS2's own.",
    },
    {
      name: 'a highest scale of 3',
      ini: '',
      log: '',
      snapshot: { scale_max: 3 },
      options: ['1x', '2x', '3x', 'Match window'],
      hint:
        "How sharp the 3D picture is drawn. 1x is the PS2's own; higher scales need a faster phone. Known slow Android phones start with Performance Mode, the slowest at 1x. You can change both here.",
    },
    {
      name: 'a highest scale and a report under it',
      ini: '',
      log: scaleLine(2, '2x', 2, 'memory'),
      snapshot: { scale_max: 3 },
      options: ['1x', '2x', '3x (runs at 2x)', 'Match window'],
      hint:
        "How sharp the 3D picture is drawn. 1x is the PS2's own; higher scales need a faster phone. Known slow Android phones start with Performance Mode, the slowest at 1x. You can change both here.",
    },
  ];
  // One native side serves every case: each starts the page again on its own vkt.ini and vkt.log.
  const h = await openSettings();
  try {
    for (const c of cases) {
      h.snapshot = c.snapshot;
      await restart(h, { ini: HEADER + c.ini, log: c.log });
      const list = row(h, 'scale').locator('select');
      assert.deepEqual(await list.locator('option').allTextContents(), c.options, c.name);
      assert.equal(await hint(h, 'scale'), c.hint, c.name);
      if (c.then) {
        const [value, after] = c.then;
        await list.selectOption(value);
        await flashed(h, `Saved. Resolution: ${value}x`);
        assert.equal(await hint(h, 'scale'), after, `${c.name}, then ${value}x`);
      }
    }
  } finally {
    await h.close();
  }
});

test('Performance mode writes the three effects in order; one effect off shows the custom hint', async () => {
  const h = await openSettings({ snapshot: { caps: PHONE }, ini: HEADER + 'shadows = 0\n' });
  try {
    const perf = row(h, 'shadows');
    assert.equal(await perf.locator('.switch').getAttribute('aria-checked'), 'false');
    assert.equal(await hint(h, 'shadows'), 'Some effects are off: SETTINGS in the game sets them one by one.');

    await perf.locator('.switch').click();
    await flashed(h, 'Saved. Performance mode: on');
    assert.deepEqual(saves(h), [
      ['shadows', '0'],
      ['lens_flare', '0'],
      ['particles', '0'],
    ]);
    assert.equal(ini(h), HEADER + 'shadows = 0\nlens_flare = 0\nparticles = 0\n');
    assert.equal(await perf.locator('.switch').getAttribute('aria-checked'), 'true');
    assert.equal(
      await hint(h, 'shadows'),
      "Turns off shadows, the sun's glow, the lens flare and particles, for speed.",
    );

    await perf.locator('.switch').click();
    await flashed(h, 'Saved. Performance mode: off');
    assert.equal(ini(h), HEADER + 'shadows = 1\nlens_flare = 1\nparticles = 1\n');
    assert.equal(await perf.locator('.switch').getAttribute('aria-checked'), 'false');
  } finally {
    await h.close();
  }
});

test('a save the native side refuses shows its error and the page keeps its old copy', async () => {
  // A settings path that is a folder can't be read as a file, even for root.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vkt-folder-'));
  // the settings path, and the start of the error the footer shows
  const cases = [
    ['none', 'settings are off (VKT_SETTINGS)'],
    [folder, "can't save vkt.ini: "],
  ];
  try {
    for (const [where, error] of cases) {
      const h = await openSettings({ env: { VKT_SETTINGS: where } });
      try {
        const refused = async () => {
          await h.page.waitForFunction(() => !$('dismiss').hidden);
          const status = await h.page.textContent('#status');
          assert.ok(status.startsWith(error), status);
          await h.page.click('#dismiss');
        };
        const vsync = row(h, 'vsync').locator('.switch');
        await vsync.click();
        await refused();
        assert.equal(await vsync.getAttribute('aria-checked'), 'true');

        await seg('VKT_ASPECT', '4:3')(h);
        await refused();
        assert.equal(await row(h, 'VKT_ASPECT').locator('.seg button.on').textContent(), 'Wide');

        // A list shows the picked entry until the rows are drawn again.
        await pick('fps', '144')(h);
        await refused();
        assert.equal(await row(h, 'fps').locator('select').inputValue(), '144');
        await tab(h, 'graphics');
        assert.equal(await row(h, 'fps').locator('select').inputValue(), '60');

        assert.deepEqual(
          await h.page.evaluate(() => [setting('vsync'), setting('VKT_ASPECT'), setting('fps')]),
          ['1', 'wide', '60'],
        );
      } finally {
        await h.close();
      }
    }
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('a change after PLAY was sent gets the refusal and writes nothing', async () => {
  const h = await openSettings();
  try {
    const release = h.hold('play');
    await h.page.evaluate(() => {
      window.playing = bridge.call('play', {}).catch(() => {});
    });
    await row(h, 'vsync').locator('.switch').click();
    await h.page.waitForFunction(() => !$('dismiss').hidden);
    assert.equal(await h.page.textContent('#status'), "The game is starting: this change wasn't saved.");
    assert.equal(await row(h, 'vsync').locator('.switch').getAttribute('aria-checked'), 'true');
    assert.deepEqual(saves(h), []);
    assert.equal(ini(h), HEADER);
    release();
    await h.page.evaluate(() => window.playing);
  } finally {
    await h.close();
  }
});

test('choosing Deutsch redraws the rail, rows, footer and Play page in German; System names the device language', async () => {
  const h = await openSettings({ languages: ['fr-FR', 'en-US'] });
  try {
    await tab(h, 'game');
    const list = row(h, 'language').locator('select');
    assert.deepEqual((await list.locator('option').allTextContents()).slice(0, 3), [
      'Système (Français)',
      'English',
      'Português (Brasil)',
    ]);
    assert.equal(await h.page.getAttribute('html', 'lang'), 'fr');

    await list.selectOption('de');
    await flashed(h, 'Gespeichert. Sprache: Deutsch');
    assert.equal(ini(h), HEADER + 'language = de\n');
    assert.equal(await h.page.getAttribute('html', 'lang'), 'de');
    assert.equal(await h.page.textContent('.nav button[data-page="play"] span'), 'Spielen');
    assert.equal(await h.page.textContent('#reset-tab'), 'Tab zurücksetzen');
    assert.equal(await h.page.textContent('#tabs [data-tab="game"]'), 'Game');
    assert.equal(await row(h, 'unlock_all').locator('.hint').textContent(), 'Jede Strecke, jeder Fahrer, jedes Bike und jeder Shop-Artikel; dein Spielstand bleibt unverändert');
    assert.equal(await row(h, 'iso').locator('.name').textContent(), 'Disc-Image');
    assert.equal(await list.inputValue(), 'de');
    assert.equal(await list.locator('option').first().textContent(), 'System (Français)');
    assert.equal(await h.page.textContent('#primary'), 'Disc wählen');
    await h.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 3600)));
    assert.equal(await h.page.textContent('#status'), 'Noch kein Disc-Image');
    assert.equal(await h.page.textContent('#first-title'), 'Ein Schritt bis zum Start');

    await list.selectOption('');
    await flashed(h, 'Enregistré. Langue\u00a0: Système (Français)');
    assert.equal(ini(h), HEADER + 'language =\n');
    assert.equal(await h.page.getAttribute('html', 'lang'), 'fr');
  } finally {
    await h.close();
  }
});

test('the disc row: its words, its hint cut in the middle, the problem in the bad colour', async () => {
  const long = 'C:\\Users\\somebody\\Games\\PlayStation 2\\Images\\Velmoor Torvane (USA) (Rev 1).iso';
  // vkt.ini's iso, the members laid over the snapshot, the hint, whether bad, the tooltip, the button
  const cases = [
    ['', {}, 'Not chosen yet', false, null, 'Choose'],
    ['/games/vt.iso', { disc_problem: null }, '/games/vt.iso', false, '/games/vt.iso', 'Change'],
    [long, { disc_problem: null }, long.slice(0, 16) + '\u2026' + long.slice(-46), false, long, 'Change'],
    ['/games/gone.iso', { disc_problem: 'That file is gone.', disc_problem_code: null }, 'That file is gone.', true, '/games/gone.iso', 'Change'],
    [
      '/games/pal.iso',
      { disc_problem: 'This is another release. More: https://github.com/example/releases', disc_problem_code: null },
      'This is another release. More about other releases',
      true,
      '/games/pal.iso',
      'Change',
    ],
    [
      '/app/disc.iso',
      { disc_problem: null, caps: [...PHONE, 'disc-import'], disc_size: 2684354560 },
      'Velmoor Torvane (USA), copied into the app: 2.5\u00a0GB',
      false,
      '/app/disc.iso',
      'Replace',
    ],
  ];
  // One native side serves every case: each starts the page again on its own vkt.ini.
  const h = await openSettings();
  try {
    for (const [iso, snapshot, words, bad, title, button] of cases) {
      h.snapshot = snapshot;
      await restart(h, { ini: iso ? HEADER + `iso = ${iso}\n` : HEADER });
      await tab(h, 'game');
      const disc = row(h, 'iso');
      assert.equal(await hint(h, 'iso'), words);
      assert.equal(await disc.locator('.hint').getAttribute('class'), bad ? 'hint bad' : 'hint');
      assert.equal(await disc.locator('.hint').getAttribute('title'), title);
      assert.equal((await disc.locator('.control button').textContent()).trim(), button);
    }

    // The button runs the disc choice; a cancelled dialog changes nothing.
    h.snapshot = undefined;
    await restart(h, { ini: HEADER });
    await tab(h, 'game');
    h.answerDialog(null);
    await row(h, 'iso').locator('.control button').click();
    await until(() => h.calls().includes('pick_disc'));
    await h.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    assert.deepEqual(h.calls().filter((c) => c === 'pick_disc'), ['pick_disc']);
    assert.equal(ini(h), HEADER);
    assert.equal(await hint(h, 'iso'), 'Not chosen yet');
  } finally {
    await h.close();
  }
});

test('redrawing keeps the keyboard focus in place: a step button, a segment, a tab', async () => {
  const h = await openSettings();
  try {
    const focused = () =>
      h.page.evaluate(() => {
        const at = document.activeElement;
        return at.getAttribute('aria-label') || at.textContent;
      });
    await row(h, 'brightness').getByRole('button', { name: 'Brightness: more' }).focus();
    await h.page.keyboard.press('Enter');
    await flashed(h, 'Saved. Brightness: 110%');
    assert.equal(await focused(), 'Brightness: more');
    await h.page.keyboard.press('Enter');
    await flashed(h, 'Saved. Brightness: 120%');
    assert.equal(await focused(), 'Brightness: more');

    await row(h, 'VKT_ASPECT').locator('.seg button[data-value="stretch"]').focus();
    await h.page.keyboard.press('Space');
    await flashed(h, 'Saved. Picture: Stretch');
    assert.equal(await focused(), 'Stretch');

    await h.page.focus('#tabs [data-tab="online"]');
    await h.page.keyboard.press('Enter');
    assert.equal(await focused(), 'Online');
    assert.equal(await h.page.getAttribute('#tabs [data-tab="online"]', 'aria-selected'), 'true');
    assert.equal(await h.page.getAttribute('#tabs [data-tab="online"]', 'class'), 'on');
    assert.equal(await row(h, 'name').count(), 1);
  } finally {
    await h.close();
  }
});

test('greyed and enabled: the texture pack row, and the actions that wait for a disc', async () => {
  // members laid over the snapshot, whether the Texture pack row is greyed, its switch, its hint
  const packs = [
    [{}, true, 'false', 'No pack found. README.txt says where one goes.'],
    [{ texture_pack: true }, false, 'true', 'Uses the installed PCSX2 texture pack'],
  ];
  const h = await openSettings();
  try {
    for (const [snapshot, off, checked, words] of packs) {
      h.snapshot = snapshot;
      await restart(h, {});
      const textures = row(h, 'textures');
      assert.equal(await textures.getAttribute('class'), off ? 'row off' : 'row');
      assert.equal(await textures.locator('.switch').isDisabled(), off);
      assert.equal(await textures.locator('.switch').getAttribute('aria-checked'), checked);
      assert.equal(await hint(h, 'textures'), words);
    }

    // Reset Picture goes at any time; the touch layout editor waits for a usable disc, then starts
    // the game in its editor.
    h.snapshot = { caps: PHONE };
    await restart(h, {});
    assert.equal(await row(h, 'row.resetPicture').locator('button').isDisabled(), false);
    await tab(h, 'touch');
    const edit = row(h, 'row.touchEdit').locator('button');
    assert.equal((await edit.textContent()).trim(), 'Edit layout');
    assert.equal(await edit.isDisabled(), true);

    await restart(h, { ini: HEADER + `iso = ${discImage('reference')}\n` });
    await tab(h, 'touch');
    assert.equal(await edit.isDisabled(), false);
    await edit.click();
    await until(() => h.sent.some((c) => c.call === 'play'));
    assert.deepEqual(h.sent.find((c) => c.call === 'play').args, { edit_touch_layout: true });
  } finally {
    await h.close();
  }
});

test('the Online tab: the disc image\'s online note above the rows, the official address as placeholder', async () => {
  const OFFLINE_ONLY =
    "Offline only: this disc image's game files are different from the USA disc's (QVUS-40418): a bad or " +
    'modified dump. Make a new dump or choose another image.';
  const h = await openSettings({ ini: HEADER + `iso = ${discImage('modified')}\n` });
  try {
    await h.page.waitForFunction(() => state.discCheck && state.discCheck.usa === false);
    await tab(h, 'online');
    assert.equal((await h.page.textContent('#rows > .note')).trim(), OFFLINE_ONLY);
    assert.equal(await row(h, 'server').locator('input').getAttribute('placeholder'), 'wss://race.velmoor-quenra.net');
    await h.screenshot('settings-online-note-960x600-en');
    await tab(h, 'graphics');
    assert.equal(await h.page.isHidden('#rows > .note'), true);
  } finally {
    await h.close();
  }
});

test('Reset tab writes each shown row\'s default in order; the disc image and the language stay', async () => {
  // the host's capabilities, the tab, the writes in order
  const cases = [
    [
      PHONE,
      'graphics',
      [
        ['scale', '2'],
        ['VKT_ASPECT', 'wide'],
        ['widescreen', '1'],
        ['fps', '60'],
        ['perf_counter', '0'],
        ['native_vu', 'on'],
        ['shadows', '1'],
        ['lens_flare', '1'],
        ['particles', '1'],
        ['brightness', '100'],
        ['contrast', '100'],
        ['saturation', '100'],
        ['gamma', '1.0'],
      ],
    ],
    [
      DESKTOP,
      'game',
      [
        ['skip_movies', '1'],
        ['unlock_all', '0'],
        ['auto_update', 'ask'],
      ],
    ],
  ];
  for (const [caps, id, writes] of cases) {
    const seed = HEADER + 'iso = /games/vt.iso\nlanguage = de\nshadows = 0\nunlock_all = 1\n';
    const h = await openSettings({ snapshot: { caps }, ini: seed });
    try {
      await tab(h, id);
      await h.page.click('#reset-tab');
      // The saved language is German; tab names stay the game's own.
      await flashed(h, `${name(id)} ist auf die Standardwerte zurückgesetzt`);
      assert.deepEqual(saves(h), writes, id);
      const text = ini(h);
      assert.ok(text.startsWith(HEADER + 'iso = /games/vt.iso\nlanguage = de\n'), text);
    } finally {
      await h.close();
    }
  }
});

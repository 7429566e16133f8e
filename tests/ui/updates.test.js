// The update offer, the release's notes and the Help page, on the real page against the real native
// side, with a release source on loopback (tests/ui/release_source.js).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, closeBrowser } = require('./harness');
const { releaseSource } = require('./release_source');
const { discImage, openPlay, footerView, footerReads, waitFor } = require('./helpers');

test.after(closeBrowser);

// Release notes as a project writes them, and the news items the Play page makes of them.
const NEWS_CASES = [
  [
    'a bold title takes the first sentence of the bullet after it; later bullets are passed over',
    '**Faster loading**\n- Tracks load in half the time. The menus too.\n- A second bullet.',
    [{ title: 'Faster loading', text: 'Tracks load in half the time.' }],
  ],
  [
    'bullets without titles give title-only items, in order',
    '- One\n* Two\n  - Three\n- Four\n- Five',
    ['One', 'Two', 'Three', 'Four', 'Five'].map((title) => ({ title, text: '' })),
  ],
  [
    'everything from the Commits heading on is left out',
    '- Kept\n\n##  Commits  \n- abc1234 Fix the build\n\n**Later title**\n- Hidden.',
    [{ title: 'Kept', text: '' }],
  ],
  [
    "the What's new heading is no item and carriage returns go",
    "## What's new\r\n\r\n**Rider names**\r\n- Names keep their case! Really.\r\n",
    [{ title: 'Rider names', text: 'Names keep their case!' }],
  ],
  [
    'autolinks, links, backticks and bold markers become plain text',
    '- Fixed `vkt.ini` **saving**: <https://github.com/o/r/pull/3>\n- See [the guide](https://example.org/guide) now',
    [
      { title: 'Fixed vkt.ini saving', text: '' },
      { title: 'See the guide now', text: '' },
    ],
  ],
  [
    'a title with a link, and a bullet before any title, which no item takes',
    '- Loose bullet.\n**[Online](https://x.org) races**\n- Join from the menu? Yes.',
    [{ title: 'Online races', text: 'Join from the menu?' }],
  ],
  ['notes without bullets or bold lines give nothing', 'Just a paragraph.\n\n### A heading', []],
];

// Markdown and the HTML the notes page shows of it.
const MARKDOWN_CASES = [
  ['text is escaped before anything else', '<script>alert("x")</script> & more', '<p>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; more</p>'],
  ['links keep their text and make no link', 'See [the page](https://evil.example/) and <https://github.com/o/r>', '<p>See the page and https://github.com/o/r</p>'],
  [
    'headings, bold lines, lists and paragraphs',
    '# Big\n**Bold line**\n- one `code`\n* two **strong**\n\nafter\n###### six\n####### seven',
    '<h3>Big</h3><h3>Bold line</h3><ul><li>one <code>code</code></li><li>two <strong>strong</strong></li></ul>' +
      '<p>after</p><h3>six</h3><p>####### seven</p>',
  ],
  ['a list open at the end is closed; blank lines only close lists', '- a\n\n- b', '<ul><li>a</li></ul><ul><li>b</li></ul>'],
  ['strong takes the shortest span', '**a** and **b**', '<p><strong>a</strong> and <strong>b</strong></p>'],
];

// The language, published, the date shown ("now" in June 2026). English takes the en-US form.
const DATE_CASES = [
  ['en', '2026-03-05T12:00:00Z', 'Mar 5'],
  ['en', '2020-11-30T12:00:00Z', 'Nov 30, 2020'],
  ['de', '2020-03-05T12:00:00Z', '5. März 2020'],
  ['fr', '2026-03-05T12:00:00Z', '5 mars'],
  ['en', 'not a date', ''],
  ['en', '', ''],
];

test('notes become news items, the Markdown subset and dates', async () => {
  // Pure functions of the page: no native side needed.
  const h = await openPage({ shell: false });
  try {
    const seen = await h.page.evaluate(
      ([news, markdown, dates]) => ({
        news: news.map(([, notes]) => newsItems(notes)),
        markdown: markdown.map(([, text]) => markdownHtml(text)),
        dates: dates.map(([code, published]) => {
          lang.code = code;
          return releaseDate(published, new Date('2026-06-15T12:00:00Z'));
        }),
        player: playerNotes("## What's new\n\nText\n## Commits\n- a"),
      }),
      [NEWS_CASES, MARKDOWN_CASES, DATE_CASES],
    );
    NEWS_CASES.forEach(([name, , items], i) => assert.deepEqual(seen.news[i], items, name));
    MARKDOWN_CASES.forEach(([name, , html], i) => assert.equal(seen.markdown[i], html, name));
    DATE_CASES.forEach(([code, published, shown], i) => assert.equal(seen.dates[i], shown, `${code} ${published}`));
    assert.equal(seen.player, 'Text');
  } finally {
    await h.close();
  }
});

const NOTES = [
  "## What's new",
  '',
  '**Faster loading**',
  '- Tracks load in half the time. Menus too.',
  '**Rider names**',
  '- Names keep their case.',
  '**Online races**',
  '- Join from the menu.',
  '**Controls**',
  '- Pads rebind in the launcher.',
  '**Fifth item**',
  '- Not on the Play page.',
  '',
  'Thanks to everyone who <b>tested</b>: see <https://github.com/velmoor-quenra/velmoor-quenra/issues/1>.',
  '',
  '## Commits',
  '- abc1234 A developer-only line',
].join('\n');

// Opens the page on a launcher whose update source is `source`, on a game folder with the stand-in
// game and the reference disc chosen, and auto_update set to `autoUpdate`.
function openWith(source, options = {}) {
  const settings = { iso: discImage('reference') };
  if (options.autoUpdate) settings.auto_update = options.autoUpdate;
  const env = { VKT_UPDATE_URL: source.url, ...options.env };
  return openPlay({ env, viewport: options.viewport, snapshot: options.snapshot, settings, init: options.init, languages: options.languages });
}

// The outcome of the start's update check, an automatic install included.
async function check(h) {
  await h.page.waitForFunction(() => !['idle', 'checking', 'installing'].includes(state.updateStage));
  return h.page.evaluate(() => ({ check: state.updateStage, error: state.updateError }));
}

// The footer's words and the labels of its visible buttons.
async function footer(h) {
  const view = await h.page.evaluate(footerView);
  const label = (button) => (button ? button.text : null);
  return { status: view.status, secondary: label(view.secondary), primary: label(view.primary), enabled: !!view.primary && !view.primary.disabled };
}

function text(h, id) {
  return h.page.evaluate((i) => document.getElementById(i).textContent, id);
}

const VIEWPORTS = [
  { width: 960, height: 600 },
  { width: 600, height: 800 },
];

test('a newer release: its news on the Play page, its notes page, its release page', async (t) => {
  const source = await releaseSource({ notes: NOTES, published: '2020-03-05T12:00:00Z' });
  t.after(() => source.close());
  for (const viewport of VIEWPORTS) {
    const h = await openWith(source, { viewport });
    try {
      assert.deepEqual(await check(h), { check: 'available', error: '' });
      const ready = await h.page.evaluate(() => ({
        title: $('home-title').innerHTML,
        meta: $('home-meta').textContent,
        news: Array.from(document.querySelectorAll('#news li'), (li) => [li.querySelector('b').textContent, li.lastChild.textContent]),
        hidden: $('news').hidden,
      }));
      assert.deepEqual(ready, {
        title: 'New in <b>0.9.0</b>',
        meta: 'Released Mar 5, 2020·Read all patch notes',
        news: [
          ['Faster loading', 'Tracks load in half the time.'],
          ['Rider names', 'Names keep their case.'],
          ['Online races', 'Join from the menu.'],
          ['Controls', 'Pads rebind in the launcher.'],
        ],
        hidden: false,
      });
      assert.deepEqual(await footer(h), { status: 'Version 0.9.0 is ready, 3 MB', secondary: 'Play 0.8.12', primary: 'Update', enabled: true });
      const size = `${viewport.width}x${viewport.height}`;
      await h.screenshot(`updates-news-${size}`);

      // "Read all patch notes" on the Play page, the rail's button from elsewhere: the same page.
      await h.page.click('#read-notes');
      await h.page.waitForFunction(() => !$('page-notes').hidden && document.body.getAttribute('data-page') === 'notes');
      await h.page.click('.nav [data-page="play"]');
      await h.page.click('#nav-notes');
      await h.page.waitForFunction(() => !$('page-notes').hidden && $('page-play').hidden);
      assert.equal(await text(h, 'notes-title'), "What's new in 0.9.0");
      const body = await h.page.evaluate(() => $('notes-body').innerHTML);
      assert.match(body, /^<h3>Faster loading<\/h3><ul><li>Tracks load in half the time\. Menus too\.<\/li><\/ul>/);
      assert.match(body, /<p>Thanks to everyone who &lt;b&gt;tested&lt;\/b&gt;: see https:\/\/github\.com\/velmoor-quenra\/velmoor-quenra\/issues\/1\.<\/p>$/);
      assert.doesNotMatch(body, /Commits|developer-only|What's new|<a/);
      await h.screenshot(`updates-notes-${size}`);

      await h.page.click('#notes-page');
      await waitFor(() => h.opened().length > 0);
      assert.deepEqual(h.opened(), ['https://github.com/velmoor-quenra/velmoor-quenra/releases/tag/v0.9.0']);
      assert.equal(h.calls().includes('install_update'), false);
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  }
});

test('before any release is known, and for a release without notes (the backup form): the plain texts', async (t) => {
  const down = await releaseSource({ failWith: 500 });
  t.after(() => down.close());
  const h = await openWith(down);
  try {
    await check(h);
    await h.page.click('#nav-notes');
    assert.equal(await text(h, 'notes-title'), 'Patch notes');
    assert.equal(await text(h, 'notes-body'), 'Patch notes appear here once the launcher reaches GitHub.');
    await h.page.click('#notes-page');
    await waitFor(() => h.opened().length > 0);
    assert.deepEqual(h.opened(), ['https://github.com/velmoor-quenra/velmoor-quenra/releases']);
    assert.equal(await text(h, 'home-title'), 'Ready to ride');
  } finally {
    await h.close();
  }

  const source = await releaseSource({ form: 'manifest' });
  t.after(() => source.close());
  const backup = await openWith(source);
  try {
    assert.deepEqual(await check(backup), { check: 'available', error: '' });
    const ready = await backup.page.evaluate(() => ({ title: $('home-title').textContent, meta: $('home-meta').textContent, news: $('news').hidden }));
    assert.deepEqual(ready, { title: 'Ready to ride', meta: 'Version 0.8.12', news: true });
    assert.deepEqual(await footer(backup), { status: 'Version 0.9.0 is ready', secondary: 'Play 0.8.12', primary: 'Update', enabled: true });
    assert.equal(await text(backup, 'notes-title'), "What's new in 0.9.0");
    assert.equal(
      await backup.page.evaluate(() => $('notes-body').innerHTML),
      '<p class="muted">The patch notes for 0.9.0 couldn\'t be loaded here. Read them on GitHub.</p>',
    );
  } finally {
    await backup.close();
  }
});

const DAMAGED = 'Update failed: the download arrived damaged; try again.';

// auto_update, what the start's check sends, what it leaves and the footer's row.
const AUTO_CASES = [
  ['off', [], { check: 'off', error: '' }, { status: 'Version 0.8.12. Update checks are off.', secondary: null, primary: 'Play', enabled: true }],
  ['ask', ['check_update'], { check: 'available', error: '' }, { status: 'Version 0.9.0 is ready, 3 MB', secondary: 'Play 0.8.12', primary: 'Update', enabled: true }],
  ['on', ['check_update', 'install_update'], { check: 'install-failed', error: DAMAGED }, { status: DAMAGED, secondary: 'Try again', primary: 'Play', enabled: true }],
];

test('auto_update: off sends no check, ask waits for the player, on installs at once', async (t) => {
  const source = await releaseSource({ notes: NOTES });
  t.after(() => source.close());
  for (const [value, sent, outcome, row] of AUTO_CASES) {
    const h = await openWith(source, { autoUpdate: value });
    try {
      assert.deepEqual(await check(h), outcome, value);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const updates = h.calls().filter((name) => name === 'check_update' || name === 'install_update');
      assert.deepEqual(updates, sent, value);
      assert.deepEqual(await footer(h), row, value);
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  }
});

test('no install while the game runs: an automatic one found meanwhile waits for game-exited', async (t) => {
  const source = await releaseSource({ notes: NOTES, holdLatest: true });
  t.after(() => source.close());
  const h = await openWith(source, { autoUpdate: 'on', env: { VKT_STANDIN_RUN_MS: '60000' } });
  try {
    await h.page.waitForFunction(() => state.updateStage === 'checking');
    await h.page.click('#primary');
    const running = 'The game is running. The launcher comes back when it closes.';
    await footerReads(h, running);
    source.release();
    await h.page.waitForFunction(() => state.updateStage === 'available');
    // Neither the start's check nor the Update row's button may install under the running game.
    await h.page.evaluate(() => installUpdate());
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(h.calls().includes('install_update'), false);
    assert.deepEqual(await footer(h), { status: running, secondary: 'Close game', primary: 'Running', enabled: false });

    await h.page.click('#secondary');
    await h.page.evaluate(() => $('danger').click());
    await h.page.waitForFunction(() => state.updateStage === 'install-failed');
    assert.deepEqual(await check(h), { check: 'install-failed', error: DAMAGED });
    const sent = h.calls().filter((name) => ['play', 'stop_game', 'install_update'].includes(name));
    assert.deepEqual(sent, ['play', 'stop_game', 'install_update']);
    assert.deepEqual(h.errors, []);
  } finally {
    await h.close();
  }
});

test('a release whose build did not start here is not offered: the footer says why, in the player\'s language', async (t) => {
  const source = await releaseSource({ notes: NOTES });
  t.after(() => source.close());
  // The game folder is writable, so it is the data folder too.
  const init = (h) => fs.writeFileSync(path.join(h.launcher.gameDir, 'vkt-update-skipped.txt'), '0.9.0\n');
  for (const [languages, status] of [
    [['en-US'], "Version 0.9.0 didn't start on this computer, so updates skip it until a newer version comes out."],
    [['de-DE'], 'Version 0.9.0 ist auf diesem Computer nicht gestartet, daher wird sie bei Updates übersprungen, bis eine neuere Version erscheint.'],
  ]) {
    const h = await openWith(source, { init, languages, autoUpdate: 'on' });
    try {
      assert.deepEqual(await check(h), { check: 'current', error: '' });
      assert.deepEqual(await footer(h), { status, secondary: null, primary: languages[0] === 'en-US' ? 'Play' : 'Spielen', enabled: true });
      assert.equal(h.calls().includes('install_update'), false);
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  }
});

test("a failed check shows the native side's message with Retry and PLAY still plays", async (t) => {
  const down = await releaseSource({ failWith: 500 });
  t.after(() => down.close());
  const h = await openWith(down);
  try {
    const message = "Couldn't reach your update source (a server error, HTTP 500). You can still play 0.8.12.";
    assert.deepEqual(await check(h), { check: 'failed', error: message });
    assert.deepEqual(await footer(h), { status: message, secondary: 'Retry', primary: 'Play', enabled: true });
    await h.page.click('#secondary');
    await h.page.waitForFunction(() => state.updateStage === 'failed' && $('secondary').textContent === 'Retry');
    assert.deepEqual(h.calls().filter((name) => name === 'check_update'), ['check_update', 'check_update']);
    await h.page.click('#primary');
    await waitFor(() => h.calls().includes('play'));
    assert.deepEqual(h.errors, []);
  } finally {
    await h.close();
  }
});

test('a failed install offers Try again, which installs again', async (t) => {
  const source = await releaseSource({ notes: NOTES, published: 'last Tuesday' });
  t.after(() => source.close());
  const h = await openWith(source);
  try {
    await check(h);
    // A date that does not parse: no date and no dot before the link.
    assert.equal(await h.page.evaluate(() => $('home-meta').innerHTML), '<button class="link" type="button" id="read-notes">Read all patch notes</button>');
    await h.page.click('#primary');
    await h.page.waitForFunction(() => state.updateStage === 'install-failed');
    assert.deepEqual(await footer(h), { status: DAMAGED, secondary: 'Try again', primary: 'Play', enabled: true });
    await h.page.click('#secondary');
    await waitFor(() => h.calls().filter((name) => name === 'install_update').length === 2);
    await h.page.waitForFunction(() => state.updateStage === 'install-failed');
    assert.deepEqual(h.calls().filter((name) => name === 'install_update'), ['install_update', 'install_update']);
    assert.equal(source.requests.filter((url) => url === '/package.zip').length, 2);
    assert.deepEqual(await footer(h), { status: DAMAGED, secondary: 'Try again', primary: 'Play', enabled: true });
  } finally {
    await h.close();
  }
});

// The package's size as the source gives it, and the status line and bar the download shows.
const PROGRESS_CASES = [
  ['a known size', { sendLength: true }, 'Downloading 0.9.0, 1 of 3 MB', 33],
  ['an unknown size', { sendLength: false, size: 0 }, 'Downloading 0.9.0, 1 MB', 0],
];

test('the download shows its progress, in megabytes and as a bar', async (t) => {
  for (const [name, options, words, percent] of PROGRESS_CASES) {
    for (const viewport of VIEWPORTS) {
      const source = await releaseSource({ notes: NOTES, holdAfter: 1048576, ...options });
      t.after(() => source.close());
      const h = await openWith(source, { viewport });
      try {
        await check(h);
        await h.page.click('#primary');
        // The source holds the package after its first megabyte.
        await h.page.waitForFunction(() => state.progress && state.progress.done === 1048576);
        const line = await h.page.evaluate(() => ({
          bold: $('status').querySelector('.line b').outerHTML,
          bar: Math.floor(parseFloat($('status').querySelector('.bar > span').style.width)),
          mark: !!$('status').querySelector('.dot, .line > .i'),
        }));
        assert.deepEqual(line, { bold: '<b>0.9.0</b>', bar: percent, mark: false }, name);
        const view = await h.page.evaluate(footerView);
        assert.deepEqual(
          { status: view.status, secondary: view.secondary, primary: view.primary },
          { status: words, secondary: null, primary: { text: 'Updating', icon: 'i-download', disabled: true, solid: true } },
          name,
        );
        const shot = `updates-downloading-${viewport.width}x${viewport.height}${percent ? '' : '-unknown'}`;
        if (viewport.width === 960 || percent) await h.screenshot(shot);
        source.release();
        await h.page.waitForFunction(() => state.updateStage === 'install-failed');
        assert.equal(await h.page.evaluate(() => state.updateError), DAMAGED, name);
      } finally {
        await h.close();
      }
    }
  }
});

test('the Help page: its rows by capability, its links, the licence text', async () => {
  const CASES = [
    [['help'], ['Version', 'Links', 'Licences']],
    [['help', 'share-log'], ['Share log file', 'Version', 'Links', 'Licences']],
  ];
  for (const [caps, labels] of CASES) {
    const h = await openPlay({ snapshot: { caps }, settings: { iso: discImage('reference'), auto_update: 'off' } });
    try {
      await h.page.click('#nav-help');
      const rows = await h.page.evaluate(() =>
        Array.from(document.querySelectorAll('#help-rows .row'), (row) => ({
          label: row.querySelector('.label > span').textContent,
          hint: (row.querySelector('.hint') || { textContent: null }).textContent,
          buttons: Array.from(row.querySelectorAll('button'), (b) => b.textContent),
        })),
      );
      assert.deepEqual(rows.map((row) => row.label), labels);
      const version = rows.find((row) => row.label === 'Version');
      assert.deepEqual(version, { label: 'Version', hint: 'Velmoor Quenra 0.8.12', buttons: [] });
      assert.deepEqual(rows.find((row) => row.label === 'Links').buttons, ['GitHub', 'Discord', 'Support']);

      // Each link goes to the native side's opener; the project page lies under the project address.
      for (const label of ['GitHub', 'Discord', 'Support']) {
        await h.page.click(`#help-rows button:has-text("${label}")`);
      }
      await waitFor(() => h.opened().length === 3);
      assert.equal(h.opened()[0], 'https://github.com/velmoor-quenra/velmoor-quenra');
      assert.deepEqual(
        h.sent.filter((c) => c.call === 'open_link').map((c) => c.args.url),
        ['https://github.com/velmoor-quenra/velmoor-quenra', 'discord', 'kofi'],
      );

      // This native side has no licence text to give: the failure goes to the footer.
      await h.page.click('#help-rows button:has-text("Read")');
      await h.page.waitForFunction(() => $('status').textContent === 'command licences not found');
      assert.equal(await h.page.evaluate(() => state.licences), null);

      // The licence text shows below the rows, keeps the focus on "Read", and a second press hides it.
      await h.page.evaluate(() => {
        state.licences = 'Archivo: SIL Open Font License 1.1\n  indented line';
        renderHelp();
      });
      await h.page.focus('#help-rows button:has-text("Read")');
      await h.page.evaluate(() => renderHelp());
      const shown = await h.page.evaluate(() => ({
        pre: $('help-rows').querySelector('pre.licences').textContent,
        focus: document.activeElement.textContent,
      }));
      assert.deepEqual(shown, { pre: 'Archivo: SIL Open Font License 1.1\n  indented line', focus: 'Read' });
      await h.screenshot(`updates-help-${caps.length}`);
      await h.page.click('#help-rows button:has-text("Read")');
      await h.page.waitForFunction(() => !$('help-rows').querySelector('pre'));
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  }
});

test('a link the native side refuses says what could not be opened and why', async (t) => {
  const down = await releaseSource({ failWith: 500 });
  t.after(() => down.close());
  const h = await openWith(down);
  try {
    await check(h);
    // address asked for, the footer's words.
    const cases = [
      ['https://example.org/elsewhere', "Couldn't open https://example.org/elsewhere: not opening https://example.org/elsewhere"],
      ['https://github.com/velmoor-quenra/velmoor-quenra/../x', "Couldn't open https://github.com/velmoor-quenra/velmoor-quenra/../x: not opening https://github.com/velmoor-quenra/velmoor-quenra/../x"],
    ];
    for (const [url, words] of cases) {
      await h.page.evaluate((u) => openLink(u), url);
      assert.equal((await footer(h)).status, words, url);
      await h.page.click('#dismiss');
    }
    assert.deepEqual(h.opened(), []);
  } finally {
    await h.close();
  }
});

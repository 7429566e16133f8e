// The string tables: choosing a language, looking texts up, counting, falling back to English, and
// the translation files' agreement with English (keys, placeholders, bold spans, the game's words).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openPage, started, closeBrowser, UI } = require('./harness');

test.after(closeBrowser);

const LANG = path.join(UI, 'lang');
const english = JSON.parse(fs.readFileSync(path.join(LANG, 'en.json'), 'utf8'));
const translations = fs
  .readdirSync(LANG)
  .filter((f) => f.endsWith('.json') && f !== 'en.json')
  .map((f) => ({ code: f.slice(0, -5), file: f, text: fs.readFileSync(path.join(LANG, f), 'utf8') }));

// Shown in English in every language, so absent from every translation.
const ENGLISH_ONLY = [
  'settings.less',
  'settings.more',
  'row.brightness',
  'row.brightness.hint',
  'row.contrast',
  'row.contrast.hint',
  'row.saturation',
  'row.saturation.hint',
  'row.gamma',
  'row.gamma.hint',
  'row.resetPicture',
  'row.resetPicture.hint',
  'row.resetPicture.button',
];

// The game's own labels, which every translation holds exactly as the game's menu shows them.
const GAME_LABELS = {
  'tab.graphics': 'Graphics',
  'tab.display': 'Display',
  'tab.game': 'Game',
  'tab.controls': 'Controls',
  'tab.online': 'Online',
  'tab.touch': 'Touch',
  'row.scale': 'Resolution',
  'row.aspect': 'Picture',
  'row.scaling': 'Scaling',
  'row.fps': 'Frame Rate',
  'row.perfCounter': 'FPS & Ping',
  'row.vsync': 'V-Sync',
  'row.textures': 'Texture Pack',
  'row.font': 'Font',
  'row.nativeVu': 'Native VU',
  'row.performance': 'Performance Mode',
  'row.window': 'Display',
  'row.size': 'Window Size',
  'row.widescreen': 'Widescreen',
  'row.skipMovies': 'Skip Movies',
  'row.unlockAll': 'Unlock All',
  'row.launcher': 'Launcher At Start',
  'row.deadZone': 'Dead Zone',
  'row.prompts': 'Button Icons',
  'row.vibration': 'Vibration',
  'row.names': 'Player Names',
  'row.touchPreset': 'Layout',
  'row.touchHand': 'Hand',
  'row.touchSteer': 'Steer With',
  'row.touchSize': 'Size',
  'row.touchStyle': 'Button Style',
  'row.touchEdit.button': 'Edit Layout',
};

const placeholders = (text) => (text.match(/\{\w+\}/g) || []).sort();
const boldSpans = (text) => (text.match(/\*\*[^*]+\*\*/g) || []).map((span) => placeholders(span).join(''));

test('the English table: 338 texts, each a string, the eleven bold texts', () => {
  const keys = Object.keys(english);
  assert.equal(keys.length, 338);
  assert.ok(keys.every((k) => typeof english[k] === 'string' && /^[a-z]+(\.[a-z][A-Za-z0-9]*)+$/.test(k)));
  assert.deepEqual(
    keys.filter((k) => english[k].includes('**')),
    [
      'home.newIn',
      'home.first.lead',
      'home.first.leadImport',
      'footer.checksOff',
      'footer.unavailable',
      'footer.ready',
      'footer.readySize',
      'footer.out',
      'footer.upToDate',
      'footer.downloading',
      'footer.downloadingSize',
    ],
  );
});

test('every language the page offers has a file, and every file is offered', async () => {
  const h = await openPage({ shell: false });
  try {
    const offered = await h.page.evaluate(() => LANGUAGES);
    const files = fs.readdirSync(LANG).filter((f) => f.endsWith('.json')).map((f) => f.slice(0, -5));
    assert.deepEqual(offered.slice().sort(), files.sort());
  } finally {
    await h.close();
  }
});

for (const { code, file, text } of translations) {
  test(`${file} agrees with English`, () => {
    const table = JSON.parse(text);
    const keys = Object.keys(table);
    assert.deepEqual(keys.filter((k) => !(k in english)), [], 'keys English does not have');
    assert.deepEqual(keys.filter((k) => ENGLISH_ONLY.includes(k)), [], 'keys that stay English');
    if (code === 'ja' || code === 'zh-Hans') {
      assert.deepEqual(keys.filter((k) => k.endsWith('.one')), [], 'count forms the language does not use');
    }
    for (const key of keys) {
      assert.equal(typeof table[key], 'string', key);
      if (/\.(zero|one|two|few|many|other)$/.test(key)) {
        // A count form may leave the number out ("one race"), but names nothing English does not.
        const known = new Set(placeholders(english[key.replace(/\.\w+$/, '.other')]));
        assert.ok(placeholders(table[key]).every((p) => known.has(p)), `${key}: placeholders`);
      } else {
        assert.deepEqual(placeholders(table[key]), placeholders(english[key]), `${key}: placeholders`);
      }
      assert.deepEqual(boldSpans(table[key]), boldSpans(english[key]), `${key}: bold spans`);
    }
    for (const [key, label] of Object.entries(GAME_LABELS)) {
      if (key in table) assert.equal(table[key], label, `${key} is the game's own label`);
    }
  });
}

test('choosing the file for a language tag, and the language to use', async () => {
  const h = await openPage({ shell: false });
  try {
    const all = ['en', 'pt-BR', 'es', 'fr', 'de', 'it', 'ja', 'zh-Hans'];
    const cases = [
      // saved, device languages, expected
      ['', ['zh-TW', 'fr'], 'fr'],
      ['', ['zh-SG'], 'zh-Hans'],
      ['', ['zh'], 'zh-Hans'],
      ['', ['zh-Hant-CN', 'fr'], 'fr'],
      ['', ['zh-HK', 'zh-MO'], 'en'],
      ['', ['zh_hans_TW'], 'zh-Hans'],
      ['', ['pt-PT'], 'pt-BR'],
      ['', ['pt'], 'pt-BR'],
      ['', ['PT_br'], 'pt-BR'],
      ['', ['de-AT'], 'de'],
      ['', ['de-CH-1996'], 'de'],
      ['', ['xx'], 'en'],
      ['', [], 'en'],
      ['', ['', 'it-IT'], 'it'],
      ['fr', ['de-DE'], 'fr'],
      ['xx', ['de-DE'], 'de'],
      ['  ', ['ja-JP'], 'ja'],
    ];
    const got = await h.page.evaluate(
      ([rows, codes]) => rows.map(([saved, device]) => pickLanguage(saved, device, codes)),
      [cases, all],
    );
    assert.deepEqual(
      got,
      cases.map((c) => c[2]),
    );
    const files = await h.page.evaluate(() => [
      languageFile('zh-TW', ['en', 'zh-Hans', 'zh-Hant']),
      languageFile('zh-Hant-HK', ['en', 'zh-Hans']),
      languageFile('pt-BR', ['pt', 'pt-BR']),
      languageFile('pt-AO', ['pt-BR', 'pt']),
      languageFile('sr-Latn-RS', ['sr', 'sr-Latn']),
      languageName('pt-BR'),
      languageName('tlh'),
    ]);
    assert.deepEqual(files, ['zh-Hant', null, 'pt-BR', 'pt', 'sr-Latn', 'Português (Brasil)', 'tlh']);
  } finally {
    await h.close();
  }
});

// A small French table of our own, so these cases do not depend on the shipped translation.
const FRENCH = JSON.stringify({
  'server.races.one': '{count} course publique',
  'server.races.other': '{count} courses publiques',
  'home.version': 'Version {version}',
  'footer.upToDate': 'À jour, version **{version}**',
  'nav.play': 'Jouer',
});

async function loaded(options, saved) {
  const h = await openPage({ shell: false, ...options });
  await h.page.evaluate((s) => loadLanguage(s), saved);
  return h;
}

test('lookups: placeholders, bold spans, node parameters, and what is missing', async () => {
  const h = await loaded({ files: { 'lang/fr.json': { body: FRENCH } } }, 'fr');
  try {
    const got = await h.page.evaluate(() => {
      const link = el('button', { class: 'link' }, 'More');
      const nodes = (list) => list.map((n) => (typeof n === 'string' ? n : `<${n.tagName.toLowerCase()}>${n.textContent}`));
      return {
        code: lang.code,
        html: document.documentElement.lang,
        play: t('nav.play'),
        fallback: t('footer.handoffBusy'),
        missing: t('no.such.key'),
        missingNodes: tNodes('no.such.key'),
        unfilled: t('home.version'),
        filled: t('home.version', { version: '{name}' }),
        plain: t('footer.upToDate', { version: '0.8.12' }),
        bold: nodes(tNodes('footer.upToDate', { version: '0.8.12' })),
        node: nodes(tNodes('rider.saved', { name: link })),
        englishOnly: t('settings.less', { setting: 'Gamma' }),
        navText: document.querySelector('[data-i18n="nav.play"]').textContent,
        aria: document.getElementById('win-close').getAttribute('aria-label'),
        title: document.getElementById('kofi').getAttribute('title'),
      };
    });
    assert.deepEqual(got, {
      code: 'fr',
      html: 'fr',
      play: 'Jouer',
      fallback: "The game is starting: this change wasn't saved.",
      missing: 'no.such.key',
      missingNodes: ['no.such.key'],
      unfilled: 'Version {version}',
      filled: 'Version {name}',
      plain: 'À jour, version 0.8.12',
      bold: ['À jour, version ', '<b>0.8.12'],
      node: ['Rider name: ', '<button>More'],
      englishOnly: 'Gamma: less',
      navText: 'Jouer',
      aria: 'Close window',
      title: 'Support the project on Ko-fi',
    });
  } finally {
    await h.close();
  }
});

test('count forms follow the browser plural rules of the language in use', async () => {
  const counts = [0, 1, 2, 21];
  const run = async (code, files) => {
    const h = await loaded({ files }, code);
    try {
      return await h.page.evaluate((list) => list.map((n) => tn('server.races', n)), counts);
    } finally {
      await h.close();
    }
  };
  assert.deepEqual(await run('en'), ['0 public races', '1 public race', '2 public races', '21 public races']);
  // French counts 0 and 1 as one.
  assert.deepEqual(await run('fr', { 'lang/fr.json': { body: FRENCH } }), [
    '0 course publique',
    '1 course publique',
    '2 courses publiques',
    '21 courses publiques',
  ]);
  // Japanese has only other, even where English has a one form.
  const japanese = JSON.stringify({ 'server.races.other': '公開レース {count} 件' });
  assert.deepEqual(await run('ja', { 'lang/ja.json': { body: japanese } }), [
    '公開レース 0 件',
    '公開レース 1 件',
    '公開レース 2 件',
    '公開レース 21 件',
  ]);
});

test('a missing or broken translation gives English for the whole page', async () => {
  const cases = [
    ['not JSON', { status: 200, body: '{"nav.play": "Jouer",' }],
    ['missing', { status: 404, body: 'gone' }],
    ['not a table', { status: 200, body: '["Jouer"]' }],
  ];
  for (const [what, file] of cases) {
    const h = await loaded({ files: { 'lang/fr.json': file }, languages: ['fr-FR'] }, '');
    try {
      const got = await h.page.evaluate(() => [lang.code, document.documentElement.lang, t('nav.play'), tn('server.races', 0)]);
      assert.deepEqual(got, ['en', 'en', 'Play', '0 public races'], what);
    } finally {
      await h.close();
    }
  }
});

test('the start loads the saved language over the device language', async () => {
  const h = await openPage({ languages: ['de-DE'], files: { 'lang/fr.json': { body: FRENCH } } });
  try {
    await started(h);
    await h.launcher.call('save_setting', { key: 'language', value: 'fr' });
    await h.page.reload();
    await started(h);
    const got = await h.page.evaluate(() => [lang.code, document.querySelector('[data-i18n="nav.play"]').textContent]);
    assert.deepEqual(got, ['fr', 'Jouer']);
  } finally {
    await h.close();
  }
});

// Lint for the page (a Chromium 80 webview) and its tests. The page's scripts share one global
// scope, so each script may use the top-level names the others declare; boot.js stays ES5.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const globals = require('globals');
const js = require('@eslint/js');
const compat = require('eslint-plugin-compat');

const UI = path.join(__dirname, 'ui');
const SCRIPTS = fs.readdirSync(UI).filter((file) => file.endsWith('.js'));
const TOP_LEVEL = /^(?:async\s+)?(?:function\*?|const|let|var|class)\s+([A-Za-z_$][\w$]*)/gm;

function declaredBy(file) {
  const text = fs.readFileSync(path.join(UI, file), 'utf8');
  return Array.from(text.matchAll(TOP_LEVEL), (match) => match[1]);
}

const DECLARED = Object.fromEntries(SCRIPTS.map((file) => [file, declaredBy(file)]));

function sharedExcept(own) {
  const names = {};
  for (const [file, list] of Object.entries(DECLARED)) {
    if (file !== own) for (const name of list) names[name] = 'readonly';
  }
  return names;
}

// Interfaces newer than Chromium 80 that eslint-plugin-compat cannot see on an instance.
const TOO_NEW = 'is newer than Chromium 80, which the page must run on';
const NEWER_PROPERTIES = [
  ['replaceChildren', 'Element.replaceChildren (Chromium 86): use replaceKids'],
  ['roundRect', 'CanvasRenderingContext2D.roundRect (Chromium 99): draw the corners with arcs'],
  ['replaceAll', 'String.replaceAll (Chromium 85): use replace with a global pattern'],
  ['at', 'Array/String.at (Chromium 92): index directly'],
  ['findLast', 'Array.findLast (Chromium 97)'],
  ['findLastIndex', 'Array.findLastIndex (Chromium 97)'],
  ['toSorted', 'Array.toSorted (Chromium 110)'],
  ['toReversed', 'Array.toReversed (Chromium 110)'],
].map(([property, what]) => ({ property, message: `${what} ${TOO_NEW}.` }));
const NEWER_STATICS = [
  ['Object', 'hasOwn', 'Chromium 93'],
  ['Promise', 'any', 'Chromium 85'],
  ['Array', 'fromAsync', 'Chromium 121'],
].map(([object, property, when]) => ({ object, property, message: `${object}.${property} (${when}) ${TOO_NEW}.` }));
const NEWER_GLOBALS = ['structuredClone', 'WeakRef', 'FinalizationRegistry', 'AggregateError'].map((name) => ({
  name,
  message: `${name} ${TOO_NEW}.`,
}));

const pageRules = {
  'no-restricted-properties': ['error', ...NEWER_PROPERTIES, ...NEWER_STATICS],
  'no-restricted-globals': ['error', ...NEWER_GLOBALS],
  'no-unused-vars': ['error', { vars: 'local', args: 'none', caughtErrors: 'none' }],
};

const ALL_PAGE_NAMES = sharedExcept(null);

// The scripts joined into one file as the window serves them (cmake/page_bundle.cmake), made here
// by `npm run lint` and linted whole: one scope, so a name two scripts declare is an error there.
const JOINED = 'build/page-lint/scripts.js';

module.exports = [
  { ignores: ['build/**/*', '!build/page-lint/', `!${JOINED}`, 'node_modules/**'] },
  js.configs.recommended,
  {
    ...compat.configs['flat/recommended'],
    files: ['ui/**/*.js', JOINED],
  },
  {
    files: [JOINED],
    languageOptions: {
      ecmaVersion: 2020,
      sourceType: 'script',
      globals: { ...globals.browser, ...Object.fromEntries(DECLARED['boot.js'].map((name) => [name, 'readonly'])) },
    },
    rules: pageRules,
  },
  ...SCRIPTS.filter((file) => file !== 'boot.js').map((file) => ({
    files: [`ui/${file}`],
    languageOptions: {
      ecmaVersion: 2020,
      sourceType: 'script',
      globals: { ...globals.browser, ...sharedExcept(file) },
    },
    rules: pageRules,
  })),
  {
    files: ['ui/boot.js'],
    languageOptions: {
      ecmaVersion: 5,
      sourceType: 'script',
      globals: { ...globals.browser },
    },
    rules: { ...pageRules, 'no-var': 'off' },
  },
  {
    files: ['eslint.config.js', 'tests/ui/**/*.js', 'tests/release/**/*.js', 'bench/page/**/*.js'],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'commonjs',
      // Test files also hold functions that page.evaluate runs in the page.
      globals: { ...globals.node, ...globals.browser, ...ALL_PAGE_NAMES },
    },
    rules: { 'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }] },
  },
];

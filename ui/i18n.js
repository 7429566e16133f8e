// The string tables: the language list, choosing a language, looking texts up and drawing them.
// Every word the page shows goes through t, tn or tNodes; a key a language lacks shows in English.

// The languages that ship, in the Language row's order, each under its own name.
const LANGUAGES = ['en', 'pt-BR', 'es', 'fr', 'de', 'it', 'ja', 'zh-Hans'];
const LANGUAGE_NAMES = {
  en: 'English',
  'pt-BR': 'Português (Brasil)',
  es: 'Español',
  fr: 'Français',
  de: 'Deutsch',
  it: 'Italiano',
  ja: '日本語',
  'zh-Hans': '简体中文',
};

// Which Chinese script a region writes when the tag names no script.
const CHINESE_SCRIPT_BY_REGION = { cn: 'hans', sg: 'hans', my: 'hans', tw: 'hant', hk: 'hant', mo: 'hant' };

// The language in use; English with empty tables until the start loads them.
const lang = { code: 'en', words: {}, english: {} };

const PLACEHOLDER = /\{(\w+)\}/g;
const BOLD = /\*\*([^*]+)\*\*/g;

function hasText(table, key) {
  return Object.prototype.hasOwnProperty.call(table, key) && typeof table[key] === 'string';
}

function normalTag(tag) {
  return String(tag || '')
    .trim()
    .replace(/_/g, '-')
    .toLowerCase();
}

// The available code whose file serves a language tag (from vkt.ini or the device), or null.
function languageFile(tag, available) {
  const wanted = normalTag(tag);
  if (!wanted) return null;
  const codes = available.map((code) => ({ code, low: code.toLowerCase() }));
  const same = codes.find((c) => c.low === wanted);
  if (same) return same.code;

  const parts = wanted.split('-');
  const base = parts[0];
  if (base === 'zh') {
    // A Traditional tag must never get the Simplified file: no file is better than the wrong script.
    const rest = parts.slice(1);
    let script = rest.find((p) => /^[a-z]{4}$/.test(p));
    if (!script) {
      const region = rest.find((p) => /^[a-z]{2}$/.test(p));
      script = (region && CHINESE_SCRIPT_BY_REGION[region]) || 'hans';
    }
    const file = codes.find((c) => c.low === 'zh-' + script);
    return file ? file.code : null;
  }

  let longest = null;
  for (const c of codes) {
    if (wanted.startsWith(c.low + '-') && (!longest || c.low.length > longest.low.length)) longest = c;
  }
  if (longest) return longest.code;
  const plain = codes.find((c) => c.low === base);
  if (plain) return plain.code;
  const sibling = codes.find((c) => c.low.split('-')[0] === base);
  return sibling ? sibling.code : null;
}

// The saved choice when it has a file, else the device's first language that has one, else English.
function pickLanguage(saved, device, available) {
  const own = saved ? languageFile(saved, available) : null;
  if (own) return own;
  for (const tag of device || []) {
    const file = languageFile(tag, available);
    if (file) return file;
  }
  return 'en';
}

function deviceLanguages() {
  if (navigator.languages && navigator.languages.length) return Array.from(navigator.languages);
  return navigator.language ? [navigator.language] : [];
}

// The language the device alone would give (the Language row's "System" entry).
function systemLanguage() {
  return pickLanguage('', deviceLanguages(), LANGUAGES);
}

function languageName(code) {
  return Object.prototype.hasOwnProperty.call(LANGUAGE_NAMES, code) ? LANGUAGE_NAMES[code] : code;
}

function lookUp(key) {
  if (hasText(lang.words, key)) return lang.words[key];
  if (hasText(lang.english, key)) return lang.english[key];
  return null;
}

function hasParam(params, name) {
  return params != null && Object.prototype.hasOwnProperty.call(params, name) && params[name] !== undefined;
}

// Fills placeholders in one pass, so a value that itself holds "{x}" shows as it is.
function fill(text, params) {
  return text.replace(PLACEHOLDER, (whole, name) => (hasParam(params, name) ? String(params[name]) : whole));
}

// A key's text, filled and without bold markers; a key missing everywhere shows itself.
function t(key, params) {
  const text = lookUp(key);
  if (text === null) return key;
  return fill(text.split('**').join(''), params);
}

function pluralForm(count) {
  try {
    return new Intl.PluralRules(lang.code).select(count);
  } catch (e) {
    return 'other';
  }
}

// A counted text: the form the language's plural rules give for count (server.races.one, ...).
function tn(group, count, params) {
  const form = group + '.' + pluralForm(count);
  const key = hasText(lang.words, form) || hasText(lang.english, form) ? form : group + '.other';
  return t(key, Object.assign({ count }, params));
}

// Plain text cut at placeholders: strings, and parameters that are nodes inserted as they are.
function pieces(text, params, out) {
  let at = 0;
  text.replace(PLACEHOLDER, (whole, name, offset) => {
    if (offset > at) out.push(text.slice(at, offset));
    if (!hasParam(params, name)) out.push(whole);
    else if (params[name] instanceof Node) out.push(params[name]);
    else out.push(String(params[name]));
    at = offset + whole.length;
    return whole;
  });
  if (at < text.length) out.push(text.slice(at));
  return out;
}

// A key's text for drawing: bold spans become <b> elements, node parameters are inserted.
function tNodes(key, params) {
  const text = lookUp(key);
  if (text === null) return [key];
  const out = [];
  let at = 0;
  text.replace(BOLD, (whole, inner, offset) => {
    if (offset > at) pieces(text.slice(at, offset).split('**').join(''), params, out);
    const bold = document.createElement('b');
    for (const piece of pieces(inner, params, [])) {
      bold.appendChild(typeof piece === 'string' ? document.createTextNode(piece) : piece);
    }
    out.push(bold);
    at = offset + whole.length;
    return whole;
  });
  if (at < text.length) pieces(text.slice(at).split('**').join(''), params, out);
  return out;
}

function marked(root, attribute) {
  const found = Array.from(root.querySelectorAll('[' + attribute + ']'));
  if (root.hasAttribute && root.hasAttribute(attribute)) found.unshift(root);
  return found;
}

// Redraws every element under root that names a key for its text, label or tooltip.
function translatePage(root) {
  for (const node of marked(root, 'data-i18n')) replaceKids(node, tNodes(node.getAttribute('data-i18n')));
  for (const node of marked(root, 'data-i18n-aria')) {
    node.setAttribute('aria-label', t(node.getAttribute('data-i18n-aria')));
  }
  for (const node of marked(root, 'data-i18n-title')) {
    node.setAttribute('title', t(node.getAttribute('data-i18n-title')));
  }
}

async function fetchTable(path) {
  const answer = await fetch(path);
  if (!answer.ok) throw new Error(path + ': ' + answer.status);
  const table = await answer.json();
  if (!table || typeof table !== 'object' || Array.isArray(table)) throw new Error(path + ': not a string table');
  return table;
}

// Asks for the tables the start will need before it knows the saved language: English and the
// device's. A table asked for here and never used fails silently.
function prefetchTables() {
  const early = {};
  for (const code of ['en', systemLanguage()]) {
    const path = 'lang/' + code + '.json';
    if (early[path]) continue;
    early[path] = fetchTable(path);
    early[path].catch(() => {});
  }
  return early;
}

// Loads the tables for the saved choice ('' for the system's) and translates the page; early holds
// tables already asked for (prefetchTables). Both tables are asked for at once.
// English failing to load rejects; a translation failing to load gives English for the whole page.
async function loadLanguage(saved, early) {
  const ask = (path) => (early && early[path]) || fetchTable(path);
  const englishAsked = ask('lang/en.json');
  let code = pickLanguage(saved, deviceLanguages(), LANGUAGES);
  const wordsAsked = code === 'en' ? englishAsked : ask('lang/' + code + '.json');
  // Waited for only after English, so its failure must not count as unhandled meanwhile.
  wordsAsked.catch(() => {});
  const english = await englishAsked;
  let words = english;
  if (code !== 'en') {
    try {
      words = await wordsAsked;
    } catch (e) {
      // The page is then English, and says so: its lang and its count forms follow.
      code = 'en';
      words = english;
    }
  }
  lang.english = english;
  lang.words = words;
  lang.code = code;
  document.documentElement.lang = code;
  translatePage(document);
}

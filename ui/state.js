// The page's copy of the launcher's state and the page switch: applying a snapshot, the one command
// call, and the small drawing helpers every screen uses. Owns `state`. Uses bridge.js and i18n.js;
// the screens' render functions (footer.js, play_page.js, settings_table.js, help.js) at run time.

// The page's copy of the launcher's state; the snapshot fills it at start.
const state = {
  caps: new Set(),
  version: '',
  settings: {},
  schema: {},
  gameFound: true,
  running: false,
  tab: 0,
  tabs: [],
  page: 'play',
  update: null,
  // Where the update offer stands, from its check to its install: idle, checking, off, unavailable,
  // failed, current, available, installing, install-failed; and that stage's error text.
  updateStage: 'idle',
  updateError: '',
  updateCause: null,
  progress: null,
  discProblem: null,
  discProblemCode: null,
  texturePack: false,
  scale: null,
  scaleMax: 0,
  softwareGpu: false,
  // The disc image's online check (its fingerprint against the USA disc): { path, checking, done,
  // total } while it runs, then { path, usa } or { path, error }; null before any.
  discCheck: null,
  server: null,
  error: null,
  confirmClose: false,
  lastExit: null,
  startNote: null,
  starting: false,
  licences: null,
  nativeWindowControls: false,
  // The project's page on its code-hosting service as the native side was built with ('' unknown).
  project: '',
  played: 0,
  disc: discIdle(),
  discSize: 0,
  freeSpace: 0,
};

// One command to the native side (through the handoff gate); other scripts call it too.
function call(name, args) {
  return bridge.call(name, args || {});
}

// The start's first questions, asked as soon as this script runs so that their answers and the
// string tables arrive while the later scripts still load; main.js's start reads them. A failure
// is the start's to report, not an unhandled rejection meanwhile.
const earlyAsks = vktBoot.stopped
  ? null
  : { snapshot: call('snapshot'), schema: call('settings_schema'), tables: prefetchTables() };
if (earlyAsks) {
  earlyAsks.snapshot.catch(() => {});
  earlyAsks.schema.catch(() => {});
}

// The text of a coded form ({code, params}) in the current language, where a param that is itself
// coded (a failure's kind, a server's name) is translated too; null when a key is in no table.
function codedText(coded) {
  if (!coded || typeof coded.code !== 'string' || !(hasText(lang.words, coded.code) || hasText(lang.english, coded.code))) return null;
  const given = coded.params && typeof coded.params === 'object' ? coded.params : {};
  const params = {};
  for (const name of Object.keys(given)) {
    const value = given[name];
    params[name] = value && typeof value === 'object' ? codedText(value) : value;
    if (params[name] === null) return null;
  }
  return t(coded.code, params);
}

// The words of an error: a coded error in the current language (the native side's English beside
// the code when the tables don't know it), anything else as its text.
function errorText(error) {
  if (error && typeof error === 'object' && typeof error.code === 'string') {
    const text = codedText(error);
    if (text !== null) return text;
    return typeof error.message === 'string' ? error.message : t(error.code, error.params);
  }
  if (error instanceof Error) return error.message;
  return String(error);
}

// A native sentence carried with its coded form: in the current language when the tables know it.
function nativeText(text, coded) {
  const translated = codedText(coded);
  return translated === null ? text : translated;
}

// Why the remembered disc image can't be used, in the current language; null when it can.
function discProblemText() {
  return state.discProblem ? nativeText(state.discProblem, state.discProblemCode) : null;
}

// A setting's value as the page knows it, or '' when the snapshot did not carry it.
function setting(key) {
  const value = state.settings[key];
  return value === undefined || value === null ? '' : String(value);
}

function has(cap) {
  return state.caps.has(cap);
}

function count(value) {
  return typeof value === 'number' && isFinite(value) && value > 0 ? value : 0;
}

function applySnapshot(snapshot) {
  const s = snapshot || {};
  state.caps = new Set(Array.isArray(s.caps) ? s.caps : []);
  state.version = s.version || '';
  state.settings = s.settings && typeof s.settings === 'object' ? s.settings : {};
  state.gameFound = s.game_found !== false;
  state.running = !!s.running;
  state.discProblem = s.disc_problem || null;
  state.discProblemCode = s.disc_problem_code || null;
  state.texturePack = !!s.texture_pack;
  state.played = count(s.played);
  state.scale = s.scale || null;
  state.scaleMax = count(s.scale_max);
  state.softwareGpu = !!s.software_gpu;
  state.discSize = count(s.disc_size);
  state.freeSpace = count(s.free_space);
  state.nativeWindowControls = !!s.native_window_controls;
  state.project = typeof s.project === 'string' ? s.project : '';
  // A note stays until the player dismisses it, even when a later snapshot no longer reports it.
  if (s.last_exit) state.lastExit = s.last_exit;
  if (s.start_note) state.startNote = s.start_note;
}

// Asks for the snapshot again and applies it.
async function refresh() {
  applySnapshot(await call('snapshot'));
}

// The four pages and their sections.
const PAGES = { play: 'page-play', settings: 'page-settings', notes: 'page-notes', help: 'page-help' };

// Shows one of the pages play, settings, notes, help.
function show(page) {
  if (!Object.prototype.hasOwnProperty.call(PAGES, page)) return;
  state.page = page;
  for (const name of Object.keys(PAGES)) $(PAGES[name]).hidden = name !== page;
  for (const button of document.querySelectorAll('.nav button[data-page]')) {
    button.classList.toggle('on', button.getAttribute('data-page') === page);
  }
  document.body.setAttribute('data-page', page);
  if (page === 'help') renderHelp();
}

function tabIndex(id) {
  return state.tabs.findIndex((tab) => tab.id === id);
}

// The disc fact's target: Settings on the Game tab (the first tab when there is none).
function openGameTab() {
  state.tab = Math.max(0, tabIndex('game'));
  renderTabs();
  renderRows();
  show('settings');
}

// Draws a key's text into an element; without parameters the element keeps the key, so a language
// change redraws it.
function drawText(node, key, params) {
  if (params) node.removeAttribute('data-i18n');
  else node.setAttribute('data-i18n', key);
  replaceKids(node, tNodes(key, params));
}

// Sizes in gigabytes with one decimal, in the current language's number form and unit (Go in French).
function gigabytes(bytes) {
  const value = bytes / 1073741824;
  return t('unit.gigabytes', { size: value.toLocaleString(lang.code, { minimumFractionDigits: 1, maximumFractionDigits: 1 }) });
}

function megabytes(bytes) {
  return Math.round(bytes / 1048576);
}

// The part of a path after its last slash or backslash.
function baseName(path) {
  return String(path).split(/[/\\]/).pop();
}

// The links the native side opens by name, as the buttons that open them are labelled.
const LINK_LABELS = { discord: 'footer.discord', kofi: 'footer.support' };

// Opens an address through the native side; a refusal or failure goes to the footer, saying what
// could not be opened and why.
function openLink(url) {
  return call('open_link', { url }).catch((error) => {
    const address = Object.prototype.hasOwnProperty.call(LINK_LABELS, url) ? t(LINK_LABELS[url]) : url;
    fail(t('home.linkFailed', { address, why: errorText(error) }));
  });
}

const MORE = /^([\s\S]*?)\s*More: (https:\S+)\s*$/;
// The same in another language: the last phrase before the address, ending in a colon ("Mehr:",
// "詳しくは:", "详情："), is the link's own label, cut at the sentence's end before it. A text
// that merely ends in an address (a refused link's) keeps it as text.
const MORE_TRANSLATED = /^([\s\S]*?[.\u3002])\s*[^.\u3002]*?[:\uFF1A]\s*(https:\S+)\s*$/;

// A text ending in "More: https:..." is drawn as the text and a link button to that address.
function linkedText(text) {
  const more = MORE.exec(String(text)) || MORE_TRANSLATED.exec(String(text));
  if (!more) return [String(text)];
  const open = (event) => {
    event.stopPropagation();
    openLink(more[2]);
  };
  return [more[1], ' ', el('button', { class: 'link', type: 'button', onclick: open }, t('home.otherReleases'))];
}

// The disc is needed while none is chosen or the chosen one can't be used.
function discNeeded() {
  return !setting('iso') || !!state.discProblem;
}

// One button of a segmented strip (a tab, a setting's choice, a bindings device), marked on when
// chosen; a tab says so as selected, a radio button as checked.
function segmentButton(role, on, label, press, attrs) {
  const chosen = role === 'tab' ? 'aria-selected' : 'aria-checked';
  const base = { type: 'button', role, class: on ? 'on' : null, [chosen]: on ? 'true' : 'false', onclick: press };
  return el('button', Object.assign(base, attrs), label);
}

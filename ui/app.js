// The page's state, its start, and what it draws of the launcher: the Play page, the footer, the
// settings, the update offer, patch notes and help. Runs on the page's script thread.

// ---- State and applying a snapshot

// The page's copy of the launcher's state; the snapshot fills it at start.
const state = {
  caps: new Set(),
  version: '',
  settings: {},
  schema: {},
  gameFound: true,
  running: false,
  tab: 0,
  update: null,
  check: 'idle',
  checkError: '',
  discProblem: null,
  texturePack: false,
  scale: null,
  scaleMax: 0,
  softwareGpu: false,
  online: null,
  server: null,
  error: null,
  confirmClose: false,
  lastExit: null,
  startNote: null,
  starting: false,
  licences: null,
  nativeWindowControls: false,
  played: 0,
  disc: null,
  discSize: 0,
  freeSpace: 0,
};

// One command to the native side (through the handoff gate); other scripts call it too.
function call(name, args) {
  return bridge.call(name, args || {});
}

// The words of an error: a coded error in the current language, anything else as its text.
function errorText(error) {
  if (error && typeof error === 'object' && typeof error.code === 'string') return t(error.code, error.params);
  if (error instanceof Error) return error.message;
  return String(error);
}

// A setting's value as the page knows it, or '' when the snapshot did not carry it.
function setting(key) {
  const value = state.settings[key];
  return value === undefined || value === null ? '' : String(value);
}

function applySnapshot(snapshot) {
  const s = snapshot || {};
  state.caps = new Set(Array.isArray(s.caps) ? s.caps : []);
  state.version = s.version || '';
  state.settings = s.settings && typeof s.settings === 'object' ? s.settings : {};
  state.gameFound = s.game_found !== false;
  state.running = !!s.running;
  state.discProblem = s.disc_problem || null;
  state.texturePack = !!s.texture_pack;
  state.played = s.played || 0;
  state.scale = s.scale || null;
  state.scaleMax = s.scale_max || 0;
  state.softwareGpu = !!s.software_gpu;
  state.nativeWindowControls = !!s.native_window_controls;
  // A note stays until the player dismisses it, even when a later snapshot no longer reports it.
  if (s.last_exit) state.lastExit = s.last_exit;
  if (s.start_note) state.startNote = s.start_note;
}

// ---- The start

// Key presses show the focus outline; pointer presses hide it. The context menu belongs to text.
function watchInput() {
  const root = document.documentElement;
  document.addEventListener('keydown', () => root.classList.add('kbd'), true);
  document.addEventListener('pointerdown', () => root.classList.remove('kbd'), true);
  document.addEventListener('mousedown', () => root.classList.remove('kbd'), true);
  document.addEventListener('contextmenu', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target || !target.closest('input, textarea, #notes-body')) event.preventDefault();
  });
}

function wireWindowButtons() {
  const shell = window.__VKT_SHELL__;
  if (!shell || !shell.window) return;
  $('win-min').addEventListener('click', () => shell.window.minimize());
  $('win-close').addEventListener('click', () => shell.window.close());
}

async function start() {
  if (vktBoot.stopped) return;
  await bridge.ready;
  applySnapshot(await bridge.call('snapshot'));
  await loadLanguage(setting('language'));

  const has = (cap) => state.caps.has(cap);
  document.documentElement.classList.toggle('touch', has('touch-settings'));
  document.querySelector('.titlebar').hidden = !has('window');
  $('win-min').hidden = state.nativeWindowControls;
  $('win-close').hidden = state.nativeWindowControls;
  $('nav-notes').hidden = !has('patch-notes');
  $('nav-help').hidden = !has('help');
  $('kofi').hidden = has('help');
  $('discord').hidden = has('help');
  $('settings-sub').setAttribute('data-i18n', has('touch-settings') ? 'settings.subTouch' : 'settings.sub');
  translatePage($('settings-sub'));

  if (has('window')) wireWindowButtons();
  watchInput();
  vktBoot.started = true;
}

// ---- Showing pages

// Shows one of the pages play, settings, notes, help.
function show(page) {}

// ---- The Play page

// Draws the rider card, the Play page's views, notes and facts.
function renderPlay() {}

// Asks the native side's file dialog for a disc image and takes the answer.
async function chooseDisc() {}

// The disc image's online check; its answer redraws only the online note.
async function checkDisc() {}

// A phone's disc import: the footer row while an import is busy, asks or failed (null otherwise).
function importRow() {
  return null;
}

// Asks for the snapshot again and applies it.
async function refresh() {
  applySnapshot(await call('snapshot'));
}

// Everything that may change with the launcher's state: rider card, Play page, settings rows, footer.
function renderAll() {
  renderPlay();
  renderRows();
  renderFooter();
}

// ---- The footer

// Draws the status line and the footer's buttons from the first row that matches the state.
function renderFooter() {}

// A confirmation in the status line for a moment.
function flash(text) {}

// An error in the footer until the player dismisses it; fix is { label, icon, run } or null.
function fail(text, fix) {}

// PLAY through the handoff gate.
async function play(options) {}

// ---- Settings

// Writes one setting and, when it succeeds, records it in the page's copy (the default after an
// empty value).
async function write(key, value) {
  await call('save_setting', { key, value });
  const entry = state.schema[key];
  state.settings[key] = value === '' && entry ? entry.default : value;
}

// One write as one operation of the handoff gate, confirmed in the footer or shown as its error.
// Resolves true when saved, so a row can redraw its old choice after a failure.
async function save(key, value, label) {
  try {
    await bridge.operation(() => write(key, value));
  } catch (error) {
    fail(errorText(error));
    return false;
  }
  flash(t('settings.saved', { what: label }));
  return true;
}

// The settings table's tabs with only the rows this host can show; empty tabs dropped.
function shownTabs() {
  return [];
}

// Draws the tab strip and the current tab's rows.
function renderTabs() {}
function renderRows() {}

// The Reset tab button.
async function resetTab() {}

// ---- Updates, patch notes and help

// Asks for the newest release unless update checks are off; draws the footer and the news.
async function checkUpdate() {}

// Installs the release found by the last check: a handoff of the gate.
async function installUpdate() {}

// Draws the status line of an install in progress from the download's progress.
function updateProgressLine() {}

// Draws the ready view's title, line and news from the newest release's notes; false when there are
// none, and the Play page then draws its plain ready view.
function renderNews() {
  return false;
}

// Draws the Patch notes page.
function renderNotes() {}

// Draws the Help page.
function renderHelp() {}

// ---- Event handlers

function onUpdateProgress(payload) {}
function onDiscProgress(payload) {}
function onDiscImport(payload) {}
function onResumed() {}
function onGameExited(payload) {}

async function listen() {
  await bridge.on('update-progress', onUpdateProgress);
  await bridge.on('disc-progress', onDiscProgress);
  await bridge.on('disc-import', onDiscImport);
  await bridge.on('resumed', onResumed);
  await bridge.on('game-exited', onGameExited);
}

// ---- The start call

start().catch((error) => vktBoot.failed(error));

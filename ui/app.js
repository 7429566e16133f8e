// The page's state and its start: the snapshot, the language, the classes and controls that follow
// from the capabilities, and the page-wide input conventions. Runs on the page's script thread.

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
};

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

start().catch((error) => vktBoot.failed(error));

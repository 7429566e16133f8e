// The start: the snapshot, the language, the schema, wiring the controls and the native side's
// events, then the first drawing. Owns `gameExits`. Loads last and uses every script before it.

// Key presses show the focus outline; pointer presses hide it. The context menu belongs to text.
function watchInput() {
  const root = document.documentElement;
  document.addEventListener('keydown', () => root.classList.add('kbd'), true);
  document.addEventListener('keydown', wrapTab);
  document.addEventListener('pointerdown', () => root.classList.remove('kbd'), true);
  document.addEventListener('mousedown', () => root.classList.remove('kbd'), true);
  document.addEventListener('contextmenu', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target || !target.closest('input, #notes-body')) event.preventDefault();
  });
}

// The controls Tab stops at, in their order: shown, enabled, not taken out of the order.
function tabStops() {
  return Array.from(document.querySelectorAll('button, input, select, textarea, [tabindex]')).filter(
    (node) =>
      node.tabIndex >= 0 && !node.disabled && node.getClientRects().length > 0 && getComputedStyle(node).visibility === 'visible',
  );
}

// Tab on the last control goes to the first and Shift+Tab on the first to the last, with no stop
// on the page itself between them, where nothing would show the focus.
function wrapTab(event) {
  if (event.key !== 'Tab' || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  const stops = tabStops();
  if (!stops.length) return;
  const edge = event.shiftKey ? stops[0] : stops[stops.length - 1];
  if (document.activeElement !== edge) return;
  event.preventDefault();
  (event.shiftKey ? stops[stops.length - 1] : stops[0]).focus();
}

function wireWindowButtons() {
  const shell = window.__VKT_SHELL__;
  if (!shell || !shell.window) return;
  $('win-min').addEventListener('click', () => shell.window.minimize());
  $('win-close').addEventListener('click', () => shell.window.close());
}

// What this host offers decides what the frame shows; the platform's name is never asked.
function applyCaps() {
  document.documentElement.classList.toggle('touch', has('touch-settings'));
  document.querySelector('.titlebar').hidden = !has('window');
  $('win-min').hidden = state.nativeWindowControls;
  $('win-close').hidden = state.nativeWindowControls;
  $('nav-notes').hidden = !has('patch-notes');
  $('nav-help').hidden = !has('help');
  $('kofi').hidden = has('help');
  $('discord').hidden = has('help');
  drawText($('settings-sub'), has('touch-settings') ? 'settings.subTouch' : 'settings.sub');
}

// The settings schema by key, the shown tabs, and the rider field's length from the name rule.
async function loadSchema(asked) {
  const entries = await asked;
  state.schema = {};
  for (const entry of Array.isArray(entries) ? entries : []) {
    if (entry && typeof entry.key === 'string') state.schema[entry.key] = entry;
  }
  state.tabs = shownTabs();
  const rule = nameRule();
  if (rule) $('rider-input').maxLength = rule.max;
}

function wireControls() {
  for (const button of document.querySelectorAll('.nav button[data-page]')) {
    button.addEventListener('click', () => show(button.getAttribute('data-page')));
  }
  if (has('window')) wireWindowButtons();
  // Failures of the community links are not worth a footer error.
  $('discord').addEventListener('click', () => call('open_link', { url: 'discord' }).catch(() => {}));
  $('kofi').addEventListener('click', () => call('open_link', { url: 'kofi' }).catch(() => {}));
  $('dismiss').addEventListener('click', dismissError);
  $('reset-tab').addEventListener('click', () => resetTab());
  $('fact-disc').addEventListener('click', openGameTab);
  $('primary').addEventListener('click', () => runFooter(footer.primary));
  $('secondary').addEventListener('click', () => runFooter(footer.secondary));
  $('danger').addEventListener('click', () => runFooter(footer.danger));
  wireRider();
  watchInput();
}

// Back from the game's touch layout editor: the Touch tab, where the player left.
function reopen(snapshot) {
  if (!snapshot || snapshot.reopen !== 'touch-editor') return;
  const touch = tabIndex('touch');
  if (touch < 0) return;
  state.tab = touch;
  show('settings');
}

// The three checks that run side by side after the start, each drawing only its own part.
function startChecks() {
  checkUpdate();
  serverStatus();
  checkDisc();
}

async function start() {
  if (vktBoot.stopped) return;
  // The snapshot, the settings schema and the likely string tables were asked for at once while
  // the scripts loaded (state.js), so the start waits about one answer's time, not one after another.
  const { snapshot: asked, schema, tables } = earlyAsks;
  const snapshot = await asked;
  applySnapshot(snapshot);
  await loadLanguage(setting('language'), tables);
  applyCaps();
  await loadSchema(schema);
  wireControls();
  await listen();
  reopen(snapshot);
  renderTabs();
  renderAll();
  // The first view is real now; the focus needs it shown.
  document.documentElement.classList.remove('starting');
  $('primary').focus();
  startChecks();
  vktBoot.started = true;
}

// Counts the game's exits, so a PLAY answered after its game already ended does not show it running.
let gameExits = 0;

function onUpdateProgress(payload) {
  if (state.updateStage !== 'installing' || !payload) return;
  state.progress = { done: count(payload.done), total: count(payload.total) };
  updateProgressLine();
}

function onDiscProgress(payload) {
  const online = state.discCheck;
  if (!payload || !online || !online.checking || online.path !== payload.path) return;
  state.discCheck = { path: online.path, checking: true, done: count(payload.done), total: count(payload.total) };
  renderOnlineNote();
}

// A phone host's step of its disc import. Once copied, the snapshot names the copied image, whose
// online check starts over.
async function onDiscImport(payload) {
  const next = discFlow(state.disc, payload);
  if (next === state.disc) return;
  state.disc = next;
  const copied = next.stage === 'done' || next.stage === 'kept';
  if (copied) {
    // Without a new snapshot the page keeps what it knew; the import itself has succeeded.
    await refresh().catch(() => {});
    state.discCheck = null;
    checkDisc();
  }
  if (next.stage === 'problem') state.error = null;
  renderAll();
  // A later event that came while the snapshot was asked for has drawn its own state.
  if (copied && state.disc === next) flash(t('disc.copied'));
}

// A phone's app came back to the front: whatever happened meanwhile comes with a new snapshot.
function onResumed() {
  state.starting = false;
  // Starting has ended even when the snapshot fails.
  renderFooter();
  call('snapshot')
    .then((snapshot) => {
      applySnapshot(snapshot);
      renderAll();
    })
    .catch(() => {});
}

// After a run only what the run reports changes: its scale and whether it had graphics acceleration.
function takeRunReport() {
  call('snapshot')
    .then((snapshot) => {
      state.scale = (snapshot && snapshot.scale) || null;
      state.softwareGpu = !!(snapshot && snapshot.software_gpu);
      renderGpuNote();
      // Drawn while hidden too, so Settings opened later shows the run's Resolution hint.
      renderRows();
    })
    .catch(() => {});
}

// The game asked for an update: check, and install at once when there is one.
async function updateAfterRun() {
  await checkUpdate();
  if (state.updateStage === 'available') installUpdate();
}

function onGameExited(payload) {
  const exit = payload || {};
  gameExits += 1;
  state.running = false;
  state.confirmClose = false;
  if (typeof exit.played === 'number') state.played = count(exit.played);
  renderPlayedFact();
  takeRunReport();
  renderFooter();
  serverStatus();
  // An update the game asked for is checked again; one found while it ran installs now (auto_update on).
  if (exit.wants_update === true) updateAfterRun();
  else installAutomatically();
}

async function listen() {
  await bridge.on('update-progress', onUpdateProgress);
  await bridge.on('disc-progress', onDiscProgress);
  await bridge.on('disc-import', onDiscImport);
  await bridge.on('resumed', onResumed);
  await bridge.on('game-exited', onGameExited);
}

start().catch((error) => vktBoot.failed(error));

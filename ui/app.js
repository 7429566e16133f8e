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
  tabs: [],
  page: 'play',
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
  state.texturePack = !!s.texture_pack;
  state.played = count(s.played);
  state.scale = s.scale || null;
  state.scaleMax = count(s.scale_max);
  state.softwareGpu = !!s.software_gpu;
  state.discSize = count(s.disc_size);
  state.freeSpace = count(s.free_space);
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
  await bridge.ready;
  const snapshot = await call('snapshot');
  applySnapshot(snapshot);
  // The schema is asked for now and read after the language: its answer overlaps the tables' load.
  const schema = call('settings_schema');
  await loadLanguage(setting('language'));
  applyCaps();
  await loadSchema(schema);
  wireControls();
  await listen();
  reopen(snapshot);
  renderTabs();
  renderAll();
  $('primary').focus();
  startChecks();
  vktBoot.started = true;
}

// ---- Showing pages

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
  show('settings');
}

// ---- The Play page

// Draws a key's text into an element; without parameters the element keeps the key, so a language
// change redraws it.
function drawText(node, key, params) {
  if (params) node.removeAttribute('data-i18n');
  else node.setAttribute('data-i18n', key);
  replaceKids(node, tNodes(key, params));
}

// Sizes in gigabytes with one decimal.
function gigabytes(bytes) {
  return (bytes / 1073741824).toFixed(1) + '\u00a0GB';
}

// The part of a path after its last slash or backslash.
function baseName(path) {
  return String(path).split(/[/\\]/).pop();
}

// Opens an address through the native side; a refusal goes to the footer.
function openLink(url) {
  return call('open_link', { url }).catch((error) => fail(errorText(error)));
}

const MORE = /^([\s\S]*?)\s*More: (https:\S+)\s*$/;

// A text ending in "More: https:..." is drawn as the text and a link button to that address.
function linkedText(text) {
  const more = MORE.exec(String(text));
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

// The name rule of the settings schema: letters, max.
function nameRule() {
  const entry = state.schema.name;
  const rule = entry && entry.rule;
  return rule && typeof rule.letters === 'string' && rule.max > 0 ? rule : null;
}

// What may stand in the name field: capitals from lower-case ASCII, the rule's letters only, cut.
function filterName(text) {
  const rule = nameRule();
  if (!rule) return text;
  let out = '';
  for (const c of text) {
    const up = c >= 'a' && c <= 'z' ? c.toUpperCase() : c;
    if (rule.letters.indexOf(up) !== -1) out += up;
    if (out.length >= rule.max) break;
  }
  return out;
}

// Whether the rider name is being edited.
let riderEditing = false;

function renderRider() {
  const name = setting('name').trim();
  $('rider').classList.toggle('unset', !name);
  $('rider-initial').textContent = name ? name.charAt(0) : '?';
  const line = $('rider-name');
  if (name) {
    line.removeAttribute('data-i18n');
    line.textContent = name;
  } else {
    drawText(line, 'rider.unset');
  }
  drawText($('rider-hint'), riderEditing ? 'rider.enterToSave' : name ? 'rider.label' : 'rider.notSet');
}

function startEditing() {
  if (riderEditing) return;
  riderEditing = true;
  const input = $('rider-input');
  input.value = setting('name');
  $('rider-name').hidden = true;
  input.hidden = false;
  renderRider();
  input.focus();
  input.select();
}

// Ends editing (the field lost its focus) and saves what it holds.
function endEditing() {
  if (!riderEditing) return;
  riderEditing = false;
  const input = $('rider-input');
  input.hidden = true;
  $('rider-name').hidden = false;
  renderRider();
  saveName(input.value);
}

// The name's check and its write are one operation, so a PLAY pressed meanwhile waits for both.
async function saveName(text) {
  let saved;
  try {
    saved = await bridge.operation(async () => {
      const clean = await call('rider_name', { text });
      if (!clean || clean === setting('name')) return '';
      await write('name', clean);
      return clean;
    });
  } catch (error) {
    fail(errorText(error));
    return;
  }
  if (!saved) return;
  flash(t('rider.saved', { name: saved }));
  renderRider();
}

function wireRider() {
  const card = $('rider');
  const input = $('rider-input');
  // While editing, a press on the card outside the field keeps the focus in the field.
  card.addEventListener('mousedown', (event) => {
    if (riderEditing && event.target !== input) event.preventDefault();
  });
  card.addEventListener('click', (event) => {
    if (event.target === input) return;
    if (riderEditing) card.focus();
    else startEditing();
  });
  card.addEventListener('keydown', (event) => {
    if (event.target !== card || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    startEditing();
  });
  input.addEventListener('input', () => {
    const filtered = filterName(input.value);
    if (filtered === input.value) return;
    const caret = Math.min(filterName(input.value.slice(0, input.selectionStart || 0)).length, filtered.length);
    input.value = filtered;
    input.setSelectionRange(caret, caret);
  });
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') input.value = setting('name');
    if (event.key !== 'Enter' && event.key !== 'Escape') return;
    event.preventDefault();
    card.focus();
  });
  input.addEventListener('blur', endEditing);
}

function renderFirstRun() {
  const importing = has('disc-import');
  drawText($('first-title'), state.discProblem ? 'home.first.again' : 'home.first.title');
  drawText($('first-lead'), importing ? 'home.first.leadImport' : 'home.first.lead');
  const hint = $('first-step');
  hint.classList.toggle('bad', !!state.discProblem);
  if (state.discProblem) {
    hint.removeAttribute('data-i18n');
    replaceKids(hint, linkedText(state.discProblem));
  } else if (importing) {
    drawText(hint, 'home.first.step1HintImport', { free: gigabytes(state.freeSpace) });
  } else {
    drawText(hint, 'home.first.step1Hint');
  }
  $('first-files').hidden = !has('files-folder');
}

function renderReady() {
  if (renderNews()) return;
  drawText($('home-title'), 'home.ready');
  drawText($('home-meta'), 'home.version', { version: state.version });
  $('news').hidden = true;
}

// The first-run view while the disc is needed, else the ready view.
function renderHome() {
  const needed = discNeeded();
  $('home-first').hidden = !needed;
  $('home-ready').hidden = needed;
  if (needed) renderFirstRun();
  else renderReady();
}

// A note's box: its icon and its content, or hidden without content.
function drawNote(node, symbol, kids) {
  node.hidden = !kids;
  if (kids) replaceKids(node, symbol ? icon(symbol) : null, kids);
}

function noteButton(label, run, extra, symbol) {
  return el('button', { class: 'btn ' + extra, type: 'button', onclick: run }, symbol ? icon(symbol) : null, label);
}

function renderCrashNote() {
  if (!state.lastExit) {
    drawNote($('crash-note'), null, null);
    return;
  }
  const why = state.lastExit.why;
  const share = () => call('share_log').catch((error) => fail(errorText(error)));
  const dismiss = () => {
    state.lastExit = null;
    renderCrashNote();
  };
  drawNote(
    $('crash-note'),
    'i-alert',
    el(
      'div',
      {},
      el('b', {}, t('crash.title')),
      el('p', {}, t('crash.body', { why: why || '' }).trim()),
      el(
        'div',
        { class: 'actions' },
        noteButton(t('crash.share'), share, '', 'i-share'),
        noteButton(t('crash.dismiss'), dismiss, 'quiet'),
      ),
    ),
  );
}

function renderStartNote() {
  if (state.startNote !== 'performance') {
    drawNote($('start-note'), null, null);
    return;
  }
  const dismiss = () => {
    state.startNote = null;
    renderStartNote();
  };
  drawNote(
    $('start-note'),
    'i-sliders',
    el(
      'div',
      {},
      el('p', {}, t('start.performance')),
      el('div', { class: 'actions' }, noteButton(t('crash.dismiss'), dismiss, 'quiet')),
    ),
  );
}

function renderGpuNote() {
  $('gpu-note').hidden = !state.softwareGpu;
}

// The online check's note as [icon, content], or null when there is nothing to say. The settings
// rows draw it too.
function onlineNote() {
  const online = state.online;
  if (!online || online.path !== setting('iso') || discNeeded()) return null;
  if (online.checking) {
    // An answer from the remembered result comes before any progress: nothing to show until then.
    if (online.total === undefined) return null;
    const percent = online.total > 0 ? Math.min(100, Math.floor((online.done * 100) / online.total)) : 0;
    const bar = el('div', { class: 'bar' }, el('span', { style: 'width: ' + percent + '%' }));
    return [el('span', { class: 'dot busy' }), el('div', {}, el('p', {}, t('online.checking', { percent })), bar)];
  }
  if (online.error) return [icon('i-alert'), el('p', {}, online.error)];
  if (online.usa === false) return [icon('i-alert'), el('p', {}, t('online.offlineOnly'))];
  return null;
}

function renderOnlineNote() {
  const note = onlineNote();
  drawNote($('online-note'), null, note);
}

function renderNoteBoxes() {
  renderCrashNote();
  renderStartNote();
  renderGpuNote();
  renderOnlineNote();
}

function renderDiscFact() {
  const iso = setting('iso');
  $('fact-disc').hidden = !iso || discNeeded();
  $('fact-disc').title = iso;
  $('fact-disc-name').textContent = baseName(iso);
}

// Whether version a is newer than b: the first three dot-separated numbers decide.
function newerVersion(a, b) {
  const parts = (version) =>
    String(version || '')
      .split('.')
      .slice(0, 3)
      .map((part) => (/^\d+$/.test(part) ? Number(part) : 0));
  if (!a) return false;
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < 3; i += 1) {
    if ((x[i] || 0) !== (y[i] || 0)) return (x[i] || 0) > (y[i] || 0);
  }
  return false;
}

// The server fact's mark and words from the last status answer, or null while none came.
function serverFact() {
  const server = state.server;
  if (!server) return null;
  if (server === 'down') return ['', t('server.down')];
  if (newerVersion(server.min_version, state.version)) {
    return ['warn', t('server.needsVersion', { version: server.min_version })];
  }
  if (server.races > 0) {
    const races = tn('server.races', server.races);
    const riders = tn('server.riders', server.riders || 0);
    return ['ok', t('server.up', { races, riders })];
  }
  return ['ok', t('server.upEmpty')];
}

function renderServerFact() {
  const fact = serverFact();
  $('fact-server').hidden = !fact;
  if (fact) replaceKids($('fact-server'), el('span', { class: fact[0] ? 'dot ' + fact[0] : 'dot' }), fact[1]);
}

function renderPlayedFact() {
  const seconds = Math.floor(count(state.played));
  $('fact-played').hidden = seconds < 60;
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  $('fact-played-time').textContent =
    hours > 0 ? t('home.played.hours', { hours, minutes }) : t('home.played.minutes', { minutes });
}

function renderFacts() {
  renderDiscFact();
  renderServerFact();
  renderPlayedFact();
}

// Draws the rider card, the Play page's views, notes and facts.
function renderPlay() {
  renderRider();
  renderHome();
  renderNoteBoxes();
  renderFacts();
}

// Asks the native side's file dialog for a disc image and takes the answer.
async function chooseDisc() {
  let answer;
  try {
    answer = await call('pick_disc');
  } catch (error) {
    fail(errorText(error));
    return;
  }
  if (answer === null || answer === undefined) return;
  state.error = null;
  if (has('disc-import')) {
    state.disc = { stage: 'checking', job: answer.job };
    renderAll();
    return;
  }
  // The native side has checked the image and saved it as the setting iso.
  state.settings.iso = String(answer);
  state.discProblem = null;
  state.online = null;
  renderAll();
  flash(t('disc.checked'));
  checkDisc();
}

// The disc image's online check; its answer redraws only the online note.
async function checkDisc() {
  const path = setting('iso');
  if (!path || state.discProblem) return;
  state.online = { path, checking: true };
  renderOnlineNote();
  try {
    const answer = await call('check_disc');
    if (!answer || answer.path !== setting('iso')) return;
    state.online = { path: answer.path, usa: !!answer.usa };
  } catch (error) {
    const text = errorText(error);
    // A newer check took over, or the player chose another image meanwhile: no trace.
    if (text.startsWith('replaced') || !state.online || state.online.path !== path) return;
    state.online = { path, error: text };
  }
  renderOnlineNote();
}

// The race server's status (with the capability server); its answer redraws only its fact.
async function serverStatus() {
  if (!has('server')) return;
  try {
    state.server = await call('server_status');
  } catch (error) {
    state.server = 'down';
  }
  renderServerFact();
}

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

// The actions of the footer's buttons as the last drawing left them.
const footer = { primary: null, secondary: null, danger: null, showsError: false, asks: false, flashTimer: 0 };

function runFooter(run) {
  if (run) run();
}

// PLAY as the footer's primary button.
function playButton() {
  return { icon: 'i-play', label: t('footer.play'), run: () => play() };
}

function playDisabled() {
  return { icon: 'i-play', label: t('footer.play'), disabled: true };
}

function chooseButton() {
  return { icon: 'i-disc', label: t('footer.chooseDisc'), run: () => chooseDisc() };
}

function releasePage() {
  const release = state.update && state.update.release;
  if (release && release.page) openLink(release.page);
}

function megabytes(bytes) {
  return Math.round(bytes / 1048576);
}

function readyWords() {
  const release = (state.update && state.update.release) || {};
  const size = count(release.size);
  if (size > 0) return tNodes('footer.readySize', { version: release.version, size: megabytes(size) });
  return tNodes('footer.ready', { version: release.version });
}

function outWords() {
  const release = (state.update && state.update.release) || {};
  return tNodes('footer.out', { version: release.version });
}

// The footer's rows, the first that matches is drawn. A row: the status line's kind (ok, warn,
// busy, bad or '' for grey), its icon (else a dot) and words; or `line`, a function that draws the
// status line itself; the secondary button ({ label, icon, solid, run }), the danger button and the
// primary button ({ label, icon, run, disabled }). `error`: the footer's error may replace the line.
const FOOTER_ROWS = [
  {
    when: () => state.running && state.confirmClose,
    row: () => ({
      kind: 'warn',
      text: t('footer.closeAsk'),
      asks: true,
      secondary: { label: t('footer.keepPlaying'), run: keepPlaying },
      danger: { label: t('footer.closeGame'), run: closeGame },
      primary: { label: t('footer.running'), disabled: true },
    }),
  },
  {
    when: () => state.running,
    row: () => ({
      kind: 'ok',
      text: t('footer.isRunning'),
      secondary: { label: t('footer.closeGame'), run: askClose },
      primary: { label: t('footer.running'), disabled: true },
    }),
  },
  {
    when: () => state.starting && !has('close-game'),
    row: () => ({ kind: 'busy', text: t('footer.starting'), primary: playDisabled() }),
  },
  {
    when: () => !state.gameFound,
    row: () => ({
      kind: 'bad',
      icon: 'i-alert',
      text: t('footer.noGame'),
      secondary: { label: t('footer.openFolder'), icon: 'i-folder', solid: true, run: openFolder },
      primary: playDisabled(),
    }),
  },
  { when: () => importRow() !== null, row: () => importRow() },
  {
    when: () => discNeeded() && state.check !== 'installing' && !!state.discProblem,
    error: true,
    row: () => ({ kind: 'bad', icon: 'i-alert', text: t('footer.discProblem'), primary: chooseButton() }),
  },
  {
    when: () => discNeeded() && state.check !== 'installing',
    error: true,
    row: () => ({ kind: 'warn', text: t('footer.noDisc'), primary: chooseButton() }),
  },
  {
    when: () => state.check === 'checking',
    error: true,
    row: () => ({ kind: 'busy', text: t('footer.checking'), primary: playButton() }),
  },
  {
    when: () => state.check === 'off',
    error: true,
    row: () => ({ kind: '', text: tNodes('footer.checksOff', { version: state.version }), primary: playButton() }),
  },
  {
    when: () => state.check === 'unavailable',
    error: true,
    row: () => ({ kind: '', text: tNodes('footer.unavailable', { version: state.version }), primary: playButton() }),
  },
  {
    when: () => state.check === 'failed',
    error: true,
    row: () => ({
      kind: 'bad',
      icon: 'i-alert',
      text: state.checkError || t('footer.checkFailed', { version: state.version }),
      secondary: { label: t('footer.retry'), icon: 'i-retry', run: () => checkUpdate() },
      primary: playButton(),
    }),
  },
  {
    when: () => state.check === 'available' && !has('install-update'),
    error: true,
    row: () => ({
      kind: 'warn',
      text: outWords(),
      secondary: { label: t('footer.openPage'), icon: 'i-external', run: releasePage },
      primary: playButton(),
    }),
  },
  {
    when: () => state.check === 'available',
    error: true,
    row: () => ({
      kind: 'warn',
      text: readyWords(),
      secondary: { label: t('footer.playVersion', { version: state.version }), run: () => play() },
      primary: { icon: 'i-download', label: t('footer.update'), run: () => installUpdate() },
    }),
  },
  {
    when: () => state.check === 'installing',
    row: () => ({ line: updateProgressLine, primary: { icon: 'i-download', label: t('footer.updating'), disabled: true } }),
  },
  {
    when: () => state.check === 'install-failed',
    error: true,
    row: () => ({
      kind: 'bad',
      icon: 'i-alert',
      text: state.checkError || t('footer.updateFailed'),
      secondary: { label: t('footer.tryAgain'), icon: 'i-retry', run: () => installUpdate() },
      primary: playButton(),
    }),
  },
  {
    when: () => true,
    error: true,
    row: () => ({ kind: 'ok', text: tNodes('footer.upToDate', { version: state.version }), primary: playButton() }),
  },
];

// The row with the footer's error over its status line and secondary button.
function withError(row) {
  const fix = state.error.fix;
  return Object.assign({}, row, {
    kind: 'bad',
    icon: 'i-alert',
    text: linkedText(state.error.text),
    line: null,
    secondary: fix ? { label: fix.label, icon: fix.icon, solid: true, run: fix.run } : null,
    dismiss: true,
  });
}

function statusLine(kind, symbol, text) {
  const mark = symbol ? icon(symbol, kind) : el('span', { class: kind ? 'dot ' + kind : 'dot' });
  return el('div', { class: 'line' }, mark, el('span', {}, text));
}

function drawButton(node, button) {
  node.hidden = !button;
  if (!button) return null;
  replaceKids(node, button.icon ? icon(button.icon) : null, el('span', {}, button.label));
  return button.run || null;
}

// Draws the status line and the footer's buttons from the first row that matches the state.
function renderFooter() {
  clearTimeout(footer.flashTimer);
  footer.flashTimer = 0;
  const entry = FOOTER_ROWS.find((candidate) => candidate.when());
  const row = entry.error && state.error ? withError(entry.row()) : entry.row();
  footer.showsError = !!row.dismiss;
  footer.asks = !!row.asks;
  if (row.line) {
    replaceKids($('status'));
    row.line();
  } else {
    replaceKids($('status'), statusLine(row.kind, row.icon, row.text));
  }
  $('secondary').className = row.secondary && row.secondary.solid ? 'btn' : 'btn quiet';
  footer.secondary = drawButton($('secondary'), row.secondary);
  footer.danger = drawButton($('danger'), row.danger);
  $('dismiss').hidden = !row.dismiss;
  footer.primary = drawButton($('primary'), row.primary);
  $('primary').disabled = !!row.primary.disabled;
}

// A confirmation in the status line for a moment.
function flash(text) {
  if (footer.showsError || footer.asks) return;
  clearTimeout(footer.flashTimer);
  replaceKids($('status'), statusLine('ok', 'i-check', text));
  footer.flashTimer = setTimeout(renderFooter, 3500);
}

// An error in the footer until the player dismisses it; fix is { label, icon, run } or null.
function fail(text, fix) {
  state.error = { text: String(text), fix: fix || null };
  renderFooter();
}

function dismissError() {
  const focused = document.activeElement === $('dismiss');
  state.error = null;
  renderFooter();
  if (focused) $('primary').focus();
}

function openFolder() {
  call('open_folder').catch((error) => fail(errorText(error)));
}

function askClose() {
  state.confirmClose = true;
  renderFooter();
}

function keepPlaying() {
  state.confirmClose = false;
  renderFooter();
}

// The launcher shows "Running" until game-exited arrives; a failure to stop is not shown.
function closeGame() {
  state.confirmClose = false;
  call('stop_game').catch(() => {});
  renderFooter();
}

// Counts the game's exits, so a PLAY answered after its game already ended does not show it running.
let gameExits = 0;

// PLAY through the handoff gate; options { edit_touch_layout: true } opens the touch layout editor.
async function play(options) {
  // A name being edited is saved first: ending the edit starts its save, which the handoff waits for.
  if (riderEditing) $('rider-input').blur();
  const args = options && options.edit_touch_layout ? { edit_touch_layout: true } : {};
  const exits = gameExits;
  try {
    await call('play', args);
  } catch (error) {
    const stuck = error && error.code === 'footer.handoffStuck';
    fail(errorText(error), stuck ? { label: t('footer.tryAgain'), icon: 'i-play', run: () => play(options) } : null);
    return;
  }
  if (has('close-game')) state.running = gameExits === exits;
  else state.starting = true;
  state.error = null;
  renderFooter();
}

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

function onDiscProgress(payload) {
  const online = state.online;
  if (!payload || !online || !online.checking || online.path !== payload.path) return;
  state.online = { path: online.path, checking: true, done: count(payload.done), total: count(payload.total) };
  renderOnlineNote();
}

function onDiscImport(payload) {}

// A phone's app came back to the front: whatever happened meanwhile comes with a new snapshot.
function onResumed() {
  state.starting = false;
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
      if (state.page === 'settings') renderRows();
    })
    .catch(() => {});
}

// The game asked for an update: check, and install at once when there is one.
async function updateAfterRun() {
  await checkUpdate();
  if (state.check === 'available') installUpdate();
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
  if (exit.wants_update === true) updateAfterRun();
}

async function listen() {
  await bridge.on('update-progress', onUpdateProgress);
  await bridge.on('disc-progress', onDiscProgress);
  await bridge.on('disc-import', onDiscImport);
  await bridge.on('resumed', onResumed);
  await bridge.on('game-exited', onGameExited);
}

// ---- The start call

start().catch((error) => vktBoot.failed(error));

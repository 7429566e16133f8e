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
  progress: null,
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
  disc: discIdle(),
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

// Asks for the snapshot again and applies it.
async function refresh() {
  applySnapshot(await call('snapshot'));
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
    if (!target || !target.closest('input, #notes-body')) event.preventDefault();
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
  renderRows();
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

// Sizes in gigabytes with one decimal, in the current language's number form and unit (Go in French).
function gigabytes(bytes) {
  const value = bytes / 1073741824;
  return t('unit.gigabytes', { size: value.toLocaleString(lang.code, { minimumFractionDigits: 1, maximumFractionDigits: 1 }) });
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

// The card is one button, but while its name is edited it holds the field, and a control may not
// sit inside another: the card is a plain box until editing ends, out of the Tab order but still
// the place the focus returns to from the field.
const RIDER_BUTTON = { role: 'button', 'aria-labelledby': 'rider-name rider-hint rider-change' };

function riderCardIsButton(yes) {
  const card = $('rider');
  for (const name of Object.keys(RIDER_BUTTON)) {
    if (yes) card.setAttribute(name, RIDER_BUTTON[name]);
    else card.removeAttribute(name);
  }
  card.tabIndex = yes ? 0 : -1;
}

// Ends editing by putting the focus back on the card, which the field's losing it saves.
function leaveField() {
  riderCardIsButton(true);
  $('rider').focus();
}

function startEditing() {
  if (riderEditing) return;
  riderEditing = true;
  riderCardIsButton(false);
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
  riderCardIsButton(true);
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
    if (riderEditing) leaveField();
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
    leaveField();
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
  renderRowsNote();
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
  // The disc cannot be chosen again while a phone's import is busy.
  if (discBusy(state.disc)) return;
  let answer;
  try {
    answer = await call('pick_disc');
  } catch (error) {
    fail(errorText(error));
    return;
  }
  if (answer === null || answer === undefined) return;
  if (has('disc-import')) {
    takeImportJob(answer);
    return;
  }
  state.error = null;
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

// Everything that may change with the launcher's state: rider card, Play page, settings rows, footer.
function renderAll() {
  renderPlay();
  renderRows();
  renderFooter();
}

// A phone's disc import: its footer rows, the job a pick or retry starts, the delete question and
// Try again.

// A status line with a second, smaller line under it, and a progress bar when given its width.
function importLines(kind, words, small, percent) {
  const mark = kind ? el('span', { class: 'dot ' + kind }) : null;
  const bar = percent === undefined ? null : el('div', { class: 'bar' }, el('span', { style: 'width: ' + percent + '%' }));
  replaceKids($('status'), el('div', { class: 'line' }, mark, el('span', {}, words)), bar, el('div', { class: 'small' }, small));
}

function copyingLine(disc) {
  const done = gigabytes(disc.done);
  const words = disc.total > 0 ? t('disc.copying', { done, total: gigabytes(disc.total) }) : t('disc.copyingUnknown', { done });
  const percent = disc.total > 0 ? Math.min(100, (disc.done / disc.total) * 100) : 0;
  importLines('', words, t('disc.keepOpen'), percent);
}

// A host's problem in the player's language; the sizes of a lack of room come as byte counts.
function problemText(problem) {
  if (problem === null || problem === undefined) return '';
  if (problem.code === 'disc.problem.noRoom' && problem.params) {
    const params = Object.assign({}, problem.params);
    for (const name of ['need', 'free']) {
      if (typeof params[name] === 'number') params[name] = gigabytes(params[name]);
    }
    return t(problem.code, params);
  }
  return errorText(problem);
}

function questionRow(disc) {
  const refused = !!disc.deleteFailed;
  return {
    kind: refused ? 'warn' : 'ok',
    icon: refused ? 'i-alert' : 'i-check',
    text: t(refused ? 'disc.deleteFailed' : 'disc.deleteAsk', { size: gigabytes(disc.size) }),
    secondary: { label: t('disc.keepIt'), run: keepOriginal },
    danger: { label: t('disc.deleteIt'), run: deleteOriginal },
    primary: { icon: 'i-play', label: t('footer.play'), run: playKeeping },
  };
}

function problemRow(disc) {
  const problem = disc.problem;
  const noRoom = !!problem && problem.code === 'disc.problem.noRoom';
  // A failed retry or choice shows over the problem until dismissed; the buttons stay.
  const error = state.error;
  return {
    kind: 'bad',
    icon: 'i-alert',
    text: error ? linkedText(error.text) : problemText(problem),
    secondary: noRoom ? { label: t('disc.tryAgain'), icon: 'i-retry', solid: true, run: retryImport } : null,
    primary: { icon: 'i-disc', label: t('disc.chooseAnother'), run: () => chooseDisc() },
    dismiss: !!error,
  };
}

// The footer's rows of a phone's import; in any other stage the footer is drawn as without one.
const IMPORT_ROWS = [
  {
    when: (disc) => disc.stage === 'checking',
    row: () => ({ line: () => importLines('busy', t('disc.importing'), t('disc.importingCloud')), primary: playDisabled() }),
  },
  { when: (disc) => disc.stage === 'copying', row: (disc) => ({ line: () => copyingLine(disc), primary: playDisabled() }) },
  { when: (disc) => disc.stage === 'deleting', row: () => ({ kind: 'busy', text: t('disc.deleting'), primary: playDisabled() }) },
  { when: (disc) => disc.stage === 'done' && disc.deletable, row: questionRow },
  { when: (disc) => disc.stage === 'problem', row: problemRow },
];

// A phone's disc import: the footer row while an import is busy, asks or failed (null otherwise).
function importRow() {
  const disc = state.disc;
  const entry = IMPORT_ROWS.find((candidate) => candidate.when(disc));
  return entry ? entry.row(disc) : null;
}

// A pick or a retry answered with a job: the import starts over from checking.
function takeImportJob(answer) {
  const job = answer && typeof answer === 'object' ? answer.job : undefined;
  state.disc = discStarted(state.disc, job);
  state.error = null;
  renderAll();
}

function keepOriginal() {
  state.disc = discFlow(state.disc, { job: state.disc.job, stage: 'kept' });
  renderFooter();
}

function playKeeping() {
  keepOriginal();
  play();
}

// The question stays until the host says whether the file is gone; a failure counts as refused.
async function deleteOriginal() {
  const asked = discDeleteAsked(state.disc);
  if (asked === state.disc) return;
  state.disc = asked;
  renderAll();
  let deleted = false;
  try {
    deleted = (await call('delete_original', { job: asked.job })) === true;
  } catch (error) {
    console.warn('delete_original:', errorText(error));
  }
  const next = discDeleteAnswer(state.disc, deleted);
  if (next === state.disc) return;
  state.disc = next;
  renderAll();
  if (deleted) flash(t('disc.deleted'));
}

async function retryImport() {
  const job = state.disc.job;
  let answer;
  try {
    answer = await call('retry_import', { job });
  } catch (error) {
    fail(errorText(error));
    return;
  }
  if (answer !== null && answer !== undefined) takeImportJob(answer);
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
      secondary: { label: t('footer.openPage'), icon: 'i-external', run: openReleasePage },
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
  const tabs = [];
  for (const tab of TABS) {
    const rows = tab.rows.filter((row) => !row.needs || has(row.needs));
    if (rows.length) tabs.push({ id: tab.id, label: tab.label, rows });
  }
  return tabs;
}

// One button of a segmented strip (a tab, a setting's choice, a bindings device), marked on when
// chosen; a tab says so as selected, a radio button as checked.
function segmentButton(role, on, label, press, attrs) {
  const chosen = role === 'tab' ? 'aria-selected' : 'aria-checked';
  const base = { type: 'button', role, class: on ? 'on' : null, [chosen]: on ? 'true' : 'false', onclick: press };
  return el('button', Object.assign(base, attrs), label);
}

// Draws the tab strip.
function renderTabs() {
  const tabs = state.tabs || [];
  redrawKeepingFocus($('tabs'), () =>
    tabs.map((tab, index) =>
      segmentButton('tab', index === state.tab, t(tab.label), () => chooseTab(index), { 'data-tab': tab.id }),
    ),
  );
}

// Draws the current tab's rows.
function renderRows() {
  const tab = currentTab();
  redrawKeepingFocus($('rows'), () => (tab ? [rowsNote()].concat(tab.rows.map(drawRow)) : []));
}

// The Reset tab button.
async function resetTab() {
  const tab = currentTab();
  if (!tab) return;
  try {
    await bridge.operation(async () => {
      for (const row of tab.rows) {
        for (const [key, value] of resetWrites(row)) await write(key, value);
      }
      if (tab.id === 'controls') await resetBindings();
    });
    flash(t('settings.tabReset', { tab: t(tab.label) }));
  } catch (error) {
    fail(errorText(error));
  }
  renderRows();
}

// The writes that put one row back to its default: the disc image, the rider name and the language
// stay; the text row is emptied, so the game keeps choosing its own default server.
function resetWrites(row) {
  if (!row.key || KEEP_ON_RESET.includes(row.type)) return [];
  if (row.type === 'performance') return EFFECTS.map((key) => [key, defaultOf(key)]);
  if (row.type === 'text') return [[row.key, '']];
  return [[row.key, defaultOf(row.key)]];
}

const KEEP_ON_RESET = ['disc', 'name', 'language', 'action'];

// The three effects that Performance mode turns off together.
const EFFECTS = ['shadows', 'lens_flare', 'particles'];

// The picture settings, which Reset Picture puts back to the neutral picture.
const PICTURE = ['brightness', 'contrast', 'saturation', 'gamma'];

// The texts of the Resolution row's hint by what limited the scale.
const SCALE_TEXTS = {
  gpu: { limit: 'row.scale.limit.gpu', capped: 'row.scale.capped.gpu', window: 'row.scale.window.gpu' },
  memory: { limit: 'row.scale.limit.memory', capped: 'row.scale.capped.memory', window: 'row.scale.window.memory' },
  texture: {
    limit: 'row.scale.limit.texture',
    capped: 'row.scale.capped.texture',
    window: 'row.scale.window.texture',
  },
};

// The highest scale with nothing to say about it; a lower limit is worth a hint.
const TOP_SCALE = 8;

// The disc row's path is cut in the middle past this length, keeping a drive and a file name.
const PATH_SHOWN = 64;
const PATH_HEAD = 16;
const PATH_TAIL = 46;

// The settings table: each tab's rows in order. hint and offHint are string-table keys or rules
// computing a key or text (or { text, bad, title }); needs is a capability; while when does not
// hold the row is greyed (left out with hideOff); allow filters the choices, option words one.
const TABS = [
  {
    id: 'graphics',
    label: 'tab.graphics',
    rows: [
      { key: 'scale', label: 'row.scale', hint: scaleHint, type: 'select', allow: scaleOffered, option: scaleWords },
      { key: 'VKT_ASPECT', label: 'row.aspect', hint: aspectHint, type: 'seg' },
      { key: 'VKT_PRESENT_FILTER', label: 'row.scaling', hint: 'row.scaling.hint', type: 'seg', needs: 'pc-settings' },
      {
        key: 'widescreen',
        label: 'row.widescreen',
        hint: 'row.widescreen.hint',
        type: 'switch',
        needs: 'touch-settings',
      },
      { key: 'fps', label: 'row.fps', hint: 'row.fps.hint', type: 'select' },
      { key: 'perf_counter', label: 'row.perfCounter', hint: 'row.perfCounter.hint', type: 'switch' },
      { key: 'vsync', label: 'row.vsync', hint: 'row.vsync.hint', type: 'switch', needs: 'pc-settings' },
      {
        key: 'textures',
        label: 'row.textures',
        hint: 'row.textures.hint',
        type: 'switch',
        needs: 'pc-settings',
        when: () => state.texturePack,
        offHint: 'row.textures.none',
      },
      { key: 'font', label: 'row.font', type: 'seg', needs: 'pc-settings' },
      { key: 'native_vu', label: 'row.nativeVu', hint: 'row.nativeVu.hint', type: 'switch' },
      {
        key: 'shadows',
        label: 'row.performance',
        hint: performanceHint,
        type: 'performance',
        needs: 'touch-settings',
      },
      { key: 'brightness', label: 'row.brightness', hint: 'row.brightness.hint', type: 'step' },
      { key: 'contrast', label: 'row.contrast', hint: 'row.contrast.hint', type: 'step' },
      { key: 'saturation', label: 'row.saturation', hint: 'row.saturation.hint', type: 'step' },
      { key: 'gamma', label: 'row.gamma', hint: 'row.gamma.hint', type: 'step' },
      {
        label: 'row.resetPicture',
        hint: 'row.resetPicture.hint',
        type: 'action',
        button: 'row.resetPicture.button',
        icon: 'i-undo',
        run: resetPicture,
        anyTime: true,
      },
    ],
  },
  {
    id: 'display',
    label: 'tab.display',
    rows: [
      { key: 'window', label: 'row.window', type: 'seg', needs: 'pc-settings' },
      {
        key: 'size',
        label: 'row.size',
        hint: 'row.size.hint',
        type: 'select',
        needs: 'pc-settings',
        when: () => setting('window') === 'windowed',
        offHint: 'row.size.off',
      },
      { key: 'widescreen', label: 'row.widescreen', hint: 'row.widescreen.hint', type: 'switch', needs: 'pc-settings' },
    ],
  },
  {
    id: 'touch',
    label: 'tab.touch',
    rows: [
      { key: 'touch_preset', label: 'row.touchPreset', hint: 'row.touchPreset.hint', type: 'seg', needs: 'touch-settings' },
      { key: 'touch_hand', label: 'row.touchHand', hint: 'row.touchHand.hint', type: 'seg', needs: 'touch-settings' },
      { key: 'touch_steer', label: 'row.touchSteer', hint: 'row.touchSteer.hint', type: 'seg', needs: 'touch-settings' },
      { key: 'touch_size', label: 'row.touchSize', hint: 'row.touchSize.hint', type: 'select', needs: 'touch-settings' },
      { key: 'touch_style', label: 'row.touchStyle', hint: 'row.touchStyle.hint', type: 'seg', needs: 'touch-settings' },
      {
        label: 'row.touchEdit',
        hint: 'row.touchEdit.hint',
        type: 'action',
        button: 'row.touchEdit.button',
        icon: 'i-pencil',
        run: () => play({ edit_touch_layout: true }),
        needs: 'touch-editor',
      },
    ],
  },
  {
    id: 'game',
    label: 'tab.game',
    rows: [
      { key: 'iso', label: 'row.disc', hint: discHint, type: 'disc' },
      { key: 'skip_movies', label: 'row.skipMovies', type: 'switch' },
      { key: 'unlock_all', label: 'row.unlockAll', hint: 'row.unlockAll.hint', type: 'switch' },
      { key: 'auto_update', label: 'row.updates', hint: updatesHint, type: 'seg', allow: updatesOffered },
      { key: 'launcher', label: 'row.launcher', hint: 'row.launcher.hint', type: 'switch', needs: 'direct-start' },
      {
        key: 'language',
        label: 'row.language',
        hint: 'row.language.hint',
        type: 'language',
        when: () => LANGUAGES.length > 1,
        hideOff: true,
      },
    ],
  },
  {
    id: 'controls',
    label: 'tab.controls',
    rows: [
      { key: 'stick_dead_zone', label: 'row.deadZone', hint: 'row.deadZone.hint', type: 'select', needs: 'bindings' },
      { type: 'sticks', needs: 'bindings' },
      { key: 'prompts', label: 'row.prompts', hint: 'row.prompts.hint', type: 'seg', needs: 'bindings' },
      { key: 'vibration', label: 'row.vibration', type: 'switch', needs: 'bindings' },
      { type: 'bindings', needs: 'bindings' },
    ],
  },
  {
    id: 'online',
    label: 'tab.online',
    rows: [
      { key: 'names', label: 'row.names', hint: 'row.names.hint', type: 'seg', needs: 'pc-settings' },
      { key: 'name', label: 'row.name', hint: nameHint, type: 'name' },
      { key: 'server', label: 'row.server', hint: 'row.server.hint', type: 'text', needs: 'pc-settings' },
      { key: 'discord', label: 'row.discord', hint: 'row.discord.hint', type: 'switch', needs: 'pc-settings' },
    ],
  },
];

// How each type of row draws its control: (row, off) to the control's nodes.
const CONTROLS = {
  seg: segControl,
  select: selectControl,
  switch: switchControl,
  step: stepControl,
  performance: performanceControl,
  language: languageControl,
  text: textControl,
  name: nameControl,
  disc: discControl,
  action: actionControl,
};

function currentTab() {
  const tabs = state.tabs || [];
  return tabs[state.tab] || null;
}

// The disc image's online note above the Online tab's rows (and the Game tab's with disc-import).
function rowsNote() {
  const tab = currentTab();
  const shows = tab && (tab.id === 'online' || (tab.id === 'game' && has('disc-import')));
  const note = shows ? onlineNote() : null;
  return el('div', { id: 'rows-note', class: 'note', hidden: !note }, note);
}

// Redraws only that note, as the online check moves on.
function renderRowsNote() {
  const old = $('rows-note');
  if (old) old.parentNode.replaceChild(rowsNote(), old);
}

function chooseTab(index) {
  state.tab = index;
  renderTabs();
  renderRows();
}

// Redraws a box and puts the keyboard focus back on the button, list or field at the same place.
// A control that names its place (a binding slot, beside which Clear comes and goes) is found by it.
function redrawKeepingFocus(box, draw) {
  const focusable = () => Array.from(box.querySelectorAll('button, select, input'));
  const focused = document.activeElement;
  const at = focusable().indexOf(focused);
  const place = at >= 0 ? focused.getAttribute('data-place') : null;
  replaceKids(box, draw());
  if (at < 0) return;
  const again = focusable();
  const same = place ? again.filter((node) => node.getAttribute('data-place') === place)[0] : null;
  const target = same || again[Math.min(at, again.length - 1)];
  if (target) target.focus();
}

function defaultOf(key) {
  const entry = state.schema[key];
  return entry ? entry.default : '';
}

// A setting's choices as [value, label] pairs; none when the schema does not know it.
function choicesOf(key) {
  const entry = state.schema[key];
  return entry && Array.isArray(entry.choices) ? entry.choices : [];
}

function choiceLabel(key, value) {
  const choice = choicesOf(key).find((pair) => pair[0] === value);
  return choice ? choice[1] : value;
}

function offered(row) {
  const choices = choicesOf(row.key);
  return row.allow ? choices.filter((pair) => row.allow(pair[0])) : choices;
}

// What a change is flashed with: "{setting}: {value}".
function changeLabel(row, words) {
  return t('settings.savedValue', { setting: t(row.label), value: words });
}

function isOff(row) {
  return !!row.when && !row.when();
}

// A row's hint: a rule is evaluated; a key of the English table is looked up, other text shown.
function rowHint(row, off) {
  let hint = off && row.offHint ? row.offHint : row.hint;
  if (typeof hint === 'function') hint = hint(row);
  if (hint === null || hint === undefined || hint === '') return null;
  const shape = typeof hint === 'object' ? hint : { text: hint };
  const text = Object.prototype.hasOwnProperty.call(lang.english, shape.text) ? t(shape.text) : shape.text;
  return { text, bad: !!shape.bad, title: shape.title || null };
}

function drawHint(hint) {
  if (!hint) return null;
  return el('span', { class: hint.bad ? 'hint bad' : 'hint', title: hint.title }, linkedText(hint.text));
}

// One row of the current tab. The Controls tab's two blocks come from the stick and controls scripts.
function drawRow(row) {
  if (row.type === 'sticks') return sticksRow();
  if (row.type === 'bindings') return bindingsBlock();
  const off = isOff(row);
  if (off && row.hideOff) return null;
  return el(
    'div',
    // A greyed row is an inactive control as a whole, for assistive technology too.
    { class: off ? 'row off' : 'row', 'data-row': row.key || row.label, 'aria-disabled': off ? 'true' : null },
    el('div', { class: 'label' }, el('span', { class: 'name' }, t(row.label)), drawHint(rowHint(row, off))),
    el('div', { class: 'control' }, CONTROLS[row.type](row, off)),
  );
}

function sticksRow() {
  return el('div', { class: 'row sticks', 'data-row': 'sticks' }, stickIndicator(() => setting('stick_dead_zone')));
}

// A radio group of the offered choices; a press saves one and redraws the rows.
function segControl(row, off) {
  const value = setting(row.key);
  return el(
    'div',
    { class: 'seg', role: 'radiogroup', 'aria-label': t(row.label) },
    offered(row).map(([choice, label]) =>
      segmentButton('radio', choice === value, label, () => saveAndRedraw(row.key, choice, changeLabel(row, label)), {
        tabindex: off ? '-1' : null,
        'data-value': choice,
      }),
    ),
  );
}

async function saveAndRedraw(key, value, label) {
  await save(key, value, label);
  renderRows();
}

// A drop-down list of the offered choices. A value written by hand that is not offered is shown
// as it is, so the list never claims a choice that is not in force.
function selectControl(row, off) {
  const value = setting(row.key);
  const entries = offered(row).map(([choice, label]) => [choice, row.option ? row.option(choice, label) : label]);
  if (!entries.some((entry) => entry[0] === value)) entries.push([value, choiceLabel(row.key, value)]);
  const list = el(
    'select',
    {
      'aria-label': t(row.label),
      disabled: off,
      onchange: async () => {
        const saved = await save(row.key, list.value, changeLabel(row, choiceLabel(row.key, list.value)));
        if (saved && typeof row.hint === 'function') renderRows();
      },
    },
    entries.map(([choice, words]) => el('option', { value: choice, selected: choice === value }, words)),
  );
  list.value = value;
  return el('span', { class: 'select' }, list, icon('i-down'));
}

// The setting's first choice is off, its second on.
function switchControl(row, off) {
  const [offChoice, onChoice] = choicesOf(row.key).map((pair) => pair[0]);
  const on = !off && setting(row.key) === onChoice;
  return switchButton(row, off, on, () =>
    saveAndRedraw(row.key, on ? offChoice : onChoice, changeLabel(row, t(on ? 'settings.off' : 'settings.on'))),
  );
}

function switchButton(row, off, on, press) {
  return el('button', {
    type: 'button',
    role: 'switch',
    class: 'switch',
    'aria-checked': on ? 'true' : 'false',
    'aria-label': t(row.label),
    disabled: off,
    onclick: press,
  });
}

// "−", the current choice as a polite live region, "+"; a step past either end does nothing.
function stepControl(row, off) {
  const values = choicesOf(row.key).map((pair) => pair[0]);
  const value = setting(row.key);
  const button = (direction, words, key) => {
    const next = off ? null : stepChoice(values, value, direction);
    return el(
      'button',
      {
        type: 'button',
        'aria-label': t(key, { setting: t(row.label) }),
        'aria-disabled': next === null ? 'true' : null,
        tabindex: off ? '-1' : null,
        onclick: () => {
          if (next !== null) saveAndRedraw(row.key, next, changeLabel(row, choiceLabel(row.key, next)));
        },
      },
      words,
    );
  };
  return el(
    'div',
    { class: 'step-ctl' },
    button(-1, '\u2212', 'settings.less'),
    el('span', { class: 'value', 'aria-live': 'polite' }, choiceLabel(row.key, value)),
    button(+1, '+', 'settings.more'),
  );
}

// On when all three effects are off; a press sets all three, one write after another.
function performanceControl(row, off) {
  const on = !off && EFFECTS.every((key) => setting(key) === '0');
  return switchButton(row, off, on, async () => {
    const value = on ? '1' : '0';
    try {
      await bridge.operation(async () => {
        for (const key of EFFECTS) await write(key, value);
      });
      flash(t('settings.saved', { what: changeLabel(row, t(on ? 'settings.off' : 'settings.on')) }));
    } catch (error) {
      fail(errorText(error));
    }
    renderRows();
  });
}

function performanceHint() {
  const offCount = EFFECTS.filter((key) => setting(key) === '0').length;
  return offCount > 0 && offCount < EFFECTS.length ? 'row.performance.custom' : 'row.performance.hint';
}

// The saved language, or "" for the system's; a tag written by hand shows the language it gives.
function languageControl(row, off) {
  const saved = setting('language');
  const value = saved ? languageFile(saved, LANGUAGES) || '' : '';
  const entries = [['', t('row.language.system', { language: languageName(systemLanguage()) })]].concat(
    LANGUAGES.map((code) => [code, languageName(code)]),
  );
  const list = el(
    'select',
    { 'aria-label': t(row.label), disabled: off, onchange: () => changeLanguage(row, list.value) },
    entries.map(([code, words]) => el('option', { value: code, selected: code === value }, words)),
  );
  list.value = value;
  return el('span', { class: 'select' }, list, icon('i-down'));
}

// Saves the choice, then loads that language and redraws every word on the page. The flash comes
// last, in the new language, since drawing the footer ends any flash.
async function changeLanguage(row, code) {
  try {
    await bridge.operation(() => write('language', code));
    await loadLanguage(code);
  } catch (error) {
    fail(errorText(error));
    return;
  }
  renderTabs();
  renderAll();
  if (state.page === 'help') renderHelp();
  if (state.update) renderNotes();
  const words = code ? languageName(code) : t('row.language.system', { language: languageName(systemLanguage()) });
  flash(t('settings.saved', { what: changeLabel(row, words) }));
}

// A single-line field; the trimmed text is saved, and an empty one means the official server, so
// the field shows empty (with the official address as its placeholder) while the default is in force.
function textControl(row, off) {
  const fallback = defaultOf(row.key);
  const value = setting(row.key);
  const field = el('input', {
    type: 'text',
    class: 'text-field',
    placeholder: fallback,
    spellcheck: 'false',
    autocomplete: 'off',
    'aria-label': t(row.label),
    disabled: off,
    onchange: () => {
      const text = field.value.trim();
      field.value = text;
      save(row.key, text, changeLabel(row, text || t('settings.official')));
    },
  });
  field.value = value === fallback ? '' : value;
  return field;
}

function nameHint() {
  const rule = nameRule();
  return t('row.name.hint', { rule: rule ? rule.hint : '' });
}

// Runs the rider card's save; the field then shows the name as saved, unless the player is back in it.
function nameControl(row, off) {
  const rule = nameRule();
  const field = el('input', {
    type: 'text',
    class: 'text-field name-field',
    maxlength: rule ? rule.max : null,
    spellcheck: 'false',
    autocomplete: 'off',
    autocapitalize: 'characters',
    'aria-label': t(row.label),
    disabled: off,
    oninput: () => {
      const kept = filterName(field.value);
      if (kept !== field.value) field.value = kept;
    },
    onchange: async () => {
      await saveName(field.value);
      if (document.activeElement !== field) field.value = setting(row.key);
    },
  });
  field.value = setting(row.key);
  return field;
}

function discControl(row, off) {
  const words = !setting('iso') ? 'row.disc.choose' : has('disc-import') ? 'row.disc.replace' : 'row.disc.change';
  // Not while a phone's import is busy.
  return el(
    'button',
    { type: 'button', class: 'btn', disabled: off || discBusy(state.disc), onclick: () => chooseDisc() },
    icon('i-disc'),
    el('span', {}, t(words)),
  );
}

function actionControl(row, off) {
  return el(
    'button',
    { type: 'button', class: 'btn', disabled: off || (!row.anyTime && discNeeded()), onclick: () => row.run() },
    icon(row.icon),
    el('span', {}, t(row.button)),
  );
}

// The disc problem first; else where the image is, its path cut in the middle when long.
function discHint() {
  const path = setting('iso');
  if (state.discProblem) return { text: state.discProblem, bad: true, title: path || null };
  if (!path) return 'row.disc.notChosen';
  if (has('disc-import') && state.discSize > 0) {
    return { text: t('row.disc.inApp', { size: gigabytes(state.discSize) }), title: path };
  }
  return { text: shortPath(path), title: path };
}

function shortPath(path) {
  const chars = Array.from(path);
  if (chars.length <= PATH_SHOWN) return path;
  return chars.slice(0, PATH_HEAD).join('') + '\u2026' + chars.slice(chars.length - PATH_TAIL).join('');
}

function aspectHint() {
  return has('touch-settings') ? 'row.aspect.hintTouch' : 'row.aspect.hint';
}

function updatesHint() {
  return has('install-update') ? 'row.updates.hint' : 'row.updates.hintPhone';
}

// Without installing updates itself, a host can't offer automatic ones.
function updatesOffered(choice) {
  return choice !== 'on' || has('install-update');
}

// A choice's scale as a number; NaN for one that is no number (matching the window).
function scaleNumber(choice) {
  return /^\d+$/.test(choice) ? Number(choice) : NaN;
}

function scaleOffered(choice) {
  const number = scaleNumber(choice);
  return !state.scaleMax || Number.isNaN(number) || number <= state.scaleMax;
}

function scaleWords(choice, label) {
  const report = state.scale;
  if (report && scaleNumber(choice) > report.limit) return t('row.scale.option', { label, limit: report.limit });
  return label;
}

// What the last run's report says about the chosen scale.
function scaleHint() {
  const report = state.scale;
  const base = state.scaleMax ? 'row.scale.hintPhone' : 'row.scale.hint';
  if (!report) return base;
  const texts = SCALE_TEXTS[report.reason] || SCALE_TEXTS.gpu;
  const value = setting('scale');
  const asked = scaleNumber(value);
  const words = { limit: report.limit, asked, used: report.used };
  if (asked > report.limit) return t(texts.capped, words);
  if (value === 'window' && report.asked === 'window') {
    return report.limit < TOP_SCALE ? t(texts.window, words) : t('row.scale.window', words);
  }
  if (report.limit < TOP_SCALE && !state.scaleMax) return t(texts.limit, words);
  return base;
}

// The four picture settings back to their defaults as one operation.
async function resetPicture() {
  try {
    await bridge.operation(async () => {
      for (const key of PICTURE) await write(key, defaultOf(key));
    });
    flash(t('settings.saved', { what: t('row.resetPicture.done') }));
  } catch (error) {
    fail(errorText(error));
  }
  renderRows();
}

// ---- Updates, patch notes and help

// The project's page on its code-hosting service; every address the page opens lies under it.
const PROJECT_PAGE = 'https://github.com/velmoor-quenra/velmoor-quenra';
const RELEASES_PAGE = PROJECT_PAGE + '/releases';
const MAX_NEWS = 4;

// The newest release the last check found, or null.
function release() {
  return state.update && state.update.release ? state.update.release : null;
}

// Asks for the newest release unless update checks are off; draws the footer and the news.
// Resolves once the answer is in, so a caller can act on the state it leaves.
async function checkUpdate() {
  renderNotes();
  if (setting('auto_update') === 'off') {
    state.check = 'off';
    renderFooter();
    return;
  }
  state.check = 'checking';
  renderFooter();
  let answer;
  try {
    answer = await call('check_update');
  } catch (error) {
    state.check = 'failed';
    state.checkError = errorText(error);
    renderFooter();
    return;
  }
  state.update = answer || { release: null, newer: false };
  state.checkError = '';
  renderNotes();
  renderPlay();
  if (!release()) state.check = 'unavailable';
  else state.check = state.update.newer ? 'available' : 'current';
  renderFooter();
  if (state.check === 'available' && setting('auto_update') === 'on') await installUpdate();
}

// Installs the release found by the last check: a handoff of the gate. On success the launcher
// restarts, so only a failure comes back. A host that does not install updates itself sends the
// player to the release page instead (the footer's row), so nothing is sent here.
async function installUpdate() {
  const found = release();
  if (!found || !has('install-update')) return;
  state.check = 'installing';
  state.checkError = '';
  state.error = null;
  state.progress = { done: 0, total: count(found.size) };
  renderFooter();
  try {
    await call('install_update', { release: found });
  } catch (error) {
    state.check = 'install-failed';
    state.checkError = errorText(error);
    renderFooter();
  }
}

// Draws the status line of an install in progress from the download's progress: the words, and a
// bar of done over total (empty while the total is unknown). No mark leads the line.
function updateProgressLine() {
  const found = release();
  const progress = state.progress || { done: 0, total: 0 };
  const version = found ? found.version : '';
  const done = megabytes(progress.done);
  const words = progress.total
    ? tNodes('footer.downloadingSize', { version, done, total: megabytes(progress.total) })
    : tNodes('footer.downloading', { version, done });
  const share = progress.total ? Math.min(100, (progress.done * 100) / progress.total) : 0;
  const fill = el('span');
  fill.style.width = share + '%';
  replaceKids($('status'), el('div', { class: 'line' }, el('span', null, words)), el('div', { class: 'bar' }, fill));
}

// The notes meant for players: the list of commits and the "What's new" heading left out.
function playerNotes(markdown) {
  let text = String(markdown || '').replace(/\r/g, '');
  const commits = /^##[ \t]+Commits[ \t]*$/m.exec(text);
  if (commits) text = text.slice(0, commits.index);
  text = text.replace(/^##[ \t]+What's new[ \t]*(\n|$)/m, '');
  return text.trim();
}

// A piece of Markdown as plain text: addresses dropped, markers removed, links reduced to their text.
function plainText(piece) {
  return piece
    .replace(/:?[ \t]*<https?:[^>]*>/g, '')
    .replace(/\*\*|`/g, '')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .trim();
}

const BOLD_LINE = /^\*\*([^*]+)\*\*$/;
const BULLET = /^[ \t]*[-*][ \t]+(.*)$/;

// The text of a sentence up to its end: before the first blank that follows ".", "!" or "?".
function firstSentence(text) {
  const end = /[.!?][ \t]/.exec(text);
  return end ? text.slice(0, end.index + 1) : text;
}

// The news items of a release's notes: bold lines are titles, the bullet after each its text;
// without bold lines, every bullet is a title.
function newsItems(markdown) {
  const items = [];
  const bullets = [];
  for (const line of playerNotes(markdown).split('\n')) {
    const bold = BOLD_LINE.exec(line.trim());
    const bullet = bold ? null : BULLET.exec(line);
    if (bold) {
      items.push({ title: plainText(bold[1]), text: '' });
    } else if (bullet) {
      const text = plainText(bullet[1]);
      bullets.push(text);
      const latest = items[items.length - 1];
      if (latest && !latest.text) latest.text = firstSentence(text);
    }
  }
  if (items.length) return items;
  return bullets.filter((text) => text).map((title) => ({ title, text: '' }));
}

function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// One line's inline Markdown as HTML: bare addresses, escaped text, strong, code; links are
// reduced to their text so that nothing in the notes navigates.
function inlineHtml(text) {
  return escapeHtml(text.replace(/<(https?:[^>]*)>/g, '$1'))
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    .replace(/`([^`]+)`/g, '<code>$1</code>')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1');
}

const HEADING = /^#{1,6}[ \t]+(.*)$/;

// The Markdown subset of release notes as HTML: third-level headings, paragraphs, lists.
function markdownHtml(markdown) {
  const out = [];
  let list = false;
  const closeList = () => {
    if (list) out.push('</ul>');
    list = false;
  };
  for (const raw of String(markdown || '').split('\n')) {
    const line = raw.replace(/\s+$/, '');
    const bullet = BULLET.exec(line);
    if (bullet) {
      if (!list) out.push('<ul>');
      list = true;
      out.push('<li>' + inlineHtml(bullet[1]) + '</li>');
      continue;
    }
    closeList();
    const heading = HEADING.exec(line) || BOLD_LINE.exec(line.trim());
    if (heading) out.push('<h3>' + inlineHtml(heading[1]) + '</h3>');
    else if (line.trim()) out.push('<p>' + inlineHtml(line) + '</p>');
  }
  closeList();
  return out.join('');
}

// The release date as the month's short name and the day in the current language, with the year
// when it is not this year; '' when there is none or it does not parse.
function releaseDate(published, now) {
  if (!published) return '';
  const time = Date.parse(published);
  if (isNaN(time)) return '';
  const date = new Date(time);
  const options = { month: 'short', day: 'numeric' };
  if (date.getFullYear() !== (now || new Date()).getFullYear()) options.year = 'numeric';
  try {
    return date.toLocaleDateString(lang.code === 'en' ? 'en-US' : lang.code, options);
  } catch (error) {
    return date.toLocaleDateString('en-US', options);
  }
}

// Draws the ready view's title, line and news from the newest release's notes; false when there are
// none, and the Play page then draws its plain ready view.
function renderNews() {
  const found = release();
  const items = found && found.notes ? newsItems(found.notes).slice(0, MAX_NEWS) : [];
  const list = $('news');
  if (!items.length) {
    replaceKids(list);
    list.hidden = true;
    return false;
  }
  const title = $('home-title');
  title.removeAttribute('data-i18n');
  $('home-meta').removeAttribute('data-i18n');
  replaceKids(title, tNodes('home.newIn', { version: found.version }));
  const date = releaseDate(found.published);
  replaceKids(
    $('home-meta'),
    date ? [t('home.released', { date }), el('span', { class: 'sep', 'aria-hidden': 'true' }, '·')] : null,
    el('button', { class: 'link', type: 'button', id: 'read-notes', onclick: () => show('notes') }, t('home.readNotes')),
  );
  replaceKids(
    list,
    items.map((item) => el('li', null, el('b', null, item.title), item.text)),
  );
  list.hidden = false;
  return true;
}

// Opens the newest release's page, or the project's releases before any release is known.
function openReleasePage() {
  const found = release();
  return openLink(found && found.page ? found.page : RELEASES_PAGE);
}

// Draws the Patch notes page.
function renderNotes() {
  const found = release();
  const title = $('notes-title');
  const body = $('notes-body');
  $('notes-page').onclick = openReleasePage;
  if (!found) {
    // Marked, so that a language change redraws these words too.
    title.setAttribute('data-i18n', 'nav.notes');
    replaceKids(body, el('p', { 'data-i18n': 'notes.waiting' }));
    translatePage($('page-notes'));
    return;
  }
  title.removeAttribute('data-i18n');
  replaceKids(title, t('notes.title', { version: found.version }));
  const notes = playerNotes(found.notes);
  if (notes) body.innerHTML = markdownHtml(notes);
  else replaceKids(body, el('p', { class: 'muted' }, t('notes.missing', { version: found.version })));
}

// The Help page's rows: a label, a hint and the controls, each row shown only on the hosts that
// have its capability.
const HELP_ROWS = [
  { label: 'help.log', hint: () => t('help.log.hint'), needs: 'share-log', controls: () => [shareLogButton()] },
  { label: 'help.version', hint: () => t('help.version.value', { version: state.version }), controls: () => [] },
  {
    label: 'help.links',
    controls: () => [
      linkButton('i-external', t('help.github'), PROJECT_PAGE, ''),
      linkButton('i-discord', t('footer.discord'), 'discord', 'discord'),
      linkButton('i-heart', t('footer.support'), 'kofi', ''),
    ],
  },
  { label: 'help.licences', hint: () => t('help.licences.hint'), controls: () => [licencesButton()] },
];

function helpButton(symbol, label, run, extra) {
  return el('button', { class: 'btn' + (extra ? ' ' + extra : ''), type: 'button', onclick: run }, icon(symbol), el('span', null, label));
}

function linkButton(symbol, label, url, extra) {
  return helpButton(symbol, label, () => openLink(url), extra);
}

function shareLogButton() {
  return helpButton('i-share', t('help.log'), () => call('share_log').catch((error) => fail(errorText(error))));
}

function licencesButton() {
  return helpButton('i-notes', t('help.licences.button'), toggleLicences);
}

// Shows the licence text below the rows, or hides it when shown.
async function toggleLicences() {
  if (state.licences !== null) {
    state.licences = null;
    renderHelp();
    return;
  }
  try {
    state.licences = String((await call('licences')) || '');
  } catch (error) {
    fail(errorText(error));
    return;
  }
  renderHelp();
}

function helpRow(row) {
  const hint = row.hint ? row.hint() : '';
  return el(
    'div',
    { class: 'row' },
    el('div', { class: 'label' }, el('span', null, t(row.label)), hint ? el('span', { class: 'hint' }, hint) : null),
    el('div', { class: 'control' }, row.controls()),
  );
}

// Draws the Help page, keeping the focus on the control that had it.
function renderHelp() {
  const box = $('help-rows');
  const controls = () => Array.from(box.querySelectorAll('button'));
  const focused = controls().indexOf(document.activeElement);
  replaceKids(
    box,
    HELP_ROWS.filter((row) => !row.needs || has(row.needs)).map(helpRow),
    state.licences === null ? null : el('pre', { class: 'licences' }, state.licences || ' '),
  );
  if (focused >= 0 && controls()[focused]) controls()[focused].focus();
}

// ---- Event handlers

function onUpdateProgress(payload) {
  if (state.check !== 'installing' || !payload) return;
  state.progress = { done: count(payload.done), total: count(payload.total) };
  updateProgressLine();
}

function onDiscProgress(payload) {
  const online = state.online;
  if (!payload || !online || !online.checking || online.path !== payload.path) return;
  state.online = { path: online.path, checking: true, done: count(payload.done), total: count(payload.total) };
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
    state.online = null;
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

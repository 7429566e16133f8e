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

// The project's page on its code-hosting service; every address the page opens lies under it.
const PROJECT_PAGE = 'https://github.com/velmoor-quenra/velmoor-quenra';
const RELEASES_PAGE = PROJECT_PAGE + '/releases';
const MEGABYTE = 1048576;
const MAX_NEWS = 4;

// The newest release the last check found, or null.
function release() {
  return state.update && state.update.release ? state.update.release : null;
}

// Asks for the newest release unless update checks are off; draws the footer and the news.
// Resolves once the answer is in, so a caller can act on the state it leaves.
async function checkUpdate() {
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
  if (state.check === 'available' && setting('auto_update') === 'on' && state.caps.has('install-update')) {
    await installUpdate();
  }
}

// After a game that asked for an update: check, and install what is found without asking.
async function updateAfterGame() {
  await checkUpdate();
  if (state.check === 'available' && state.caps.has('install-update')) await installUpdate();
}

// Installs the release found by the last check: a handoff of the gate. On success the launcher
// restarts, so only a failure comes back.
async function installUpdate() {
  const found = release();
  if (!found) return;
  state.check = 'installing';
  state.checkError = '';
  state.error = null;
  state.progress = { done: 0, total: found.size || 0 };
  renderFooter();
  try {
    await call('install_update', { release: found });
  } catch (error) {
    state.check = 'install-failed';
    state.checkError = errorText(error);
    renderFooter();
  }
}

// Whole megabytes, no decimals.
function megabytes(bytes) {
  return Math.round((bytes || 0) / MEGABYTE);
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
async function openReleasePage() {
  const found = release();
  try {
    await call('open_link', { url: found && found.page ? found.page : RELEASES_PAGE });
  } catch (error) {
    fail(errorText(error));
  }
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
  return helpButton(symbol, label, () => call('open_link', { url }).catch((error) => fail(errorText(error))), extra);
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
    HELP_ROWS.filter((row) => !row.needs || state.caps.has(row.needs)).map(helpRow),
    state.licences === null ? null : el('pre', { class: 'licences' }, state.licences || ' '),
  );
  if (focused >= 0 && controls()[focused]) controls()[focused].focus();
}

// ---- Event handlers

function onUpdateProgress(payload) {
  if (state.check !== 'installing' || !payload) return;
  state.progress = { done: payload.done || 0, total: payload.total || 0 };
  updateProgressLine();
}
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

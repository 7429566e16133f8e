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
  const tabs = [];
  for (const tab of TABS) {
    const rows = tab.rows.filter((row) => !row.needs || state.caps.has(row.needs));
    if (rows.length) tabs.push({ id: tab.id, label: tab.label, rows });
  }
  return tabs;
}

// Draws the tab strip and the current tab's rows.
function renderTabs() {
  const tabs = state.tabs || [];
  redrawKeepingFocus($('tabs'), () =>
    tabs.map((tab, index) =>
      el(
        'button',
        {
          type: 'button',
          role: 'tab',
          class: index === state.tab ? 'on' : null,
          'aria-selected': index === state.tab ? 'true' : 'false',
          'data-tab': tab.id,
          onclick: () => chooseTab(index),
        },
        t(tab.label),
      ),
    ),
  );
}
function renderRows() {
  const tab = currentTab();
  redrawKeepingFocus($('rows'), () => (tab ? tab.rows.map(drawRow) : []));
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
      if (tab.id === 'controls' && typeof window.resetBindings === 'function') await window.resetBindings();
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

function chooseTab(index) {
  state.tab = index;
  renderTabs();
  renderRows();
}

// Redraws a box and puts the keyboard focus back on the button, list or field at the same place.
function redrawKeepingFocus(box, draw) {
  const focusable = () => Array.from(box.querySelectorAll('button, select, input'));
  const at = focusable().indexOf(document.activeElement);
  replaceKids(box, draw());
  if (at < 0) return;
  const again = focusable();
  const target = again[Math.min(at, again.length - 1)];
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
  return el('span', { class: hint.bad ? 'hint bad' : 'hint', title: hint.title }, hint.text);
}

// One row of the current tab. The Controls tab's two blocks come from the controls and stick
// scripts, read through window so the tab still draws its plain rows on a page without them.
function drawRow(row) {
  if (row.type === 'sticks') return typeof window.stickIndicator === 'function' ? sticksRow() : null;
  if (row.type === 'bindings') return typeof window.bindingsBlock === 'function' ? window.bindingsBlock() : null;
  const off = isOff(row);
  if (off && row.hideOff) return null;
  return el(
    'div',
    { class: off ? 'row off' : 'row', 'data-row': row.key || row.label },
    el('div', { class: 'label' }, el('span', { class: 'name' }, t(row.label)), drawHint(rowHint(row, off))),
    el('div', { class: 'control' }, CONTROLS[row.type](row, off)),
  );
}

function sticksRow() {
  return el('div', { class: 'row sticks', 'data-row': 'sticks' }, window.stickIndicator(() => setting('stick_dead_zone')));
}

// A radio group of the offered choices; a press saves one and redraws the rows.
function segControl(row, off) {
  const value = setting(row.key);
  return el(
    'div',
    { class: 'seg', role: 'radiogroup', 'aria-label': t(row.label) },
    offered(row).map(([choice, label]) =>
      el(
        'button',
        {
          type: 'button',
          role: 'radio',
          class: choice === value ? 'on' : null,
          'aria-checked': choice === value ? 'true' : 'false',
          tabindex: off ? '-1' : null,
          'data-value': choice,
          onclick: () => saveAndRedraw(row.key, choice, changeLabel(row, label)),
        },
        label,
      ),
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
    class: on ? 'switch on' : 'switch',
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
  if (document.body.getAttribute('data-page') === 'help') renderHelp();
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

function nameRule() {
  const entry = state.schema.name;
  return entry && entry.rule ? entry.rule : { letters: '', max: 0, hint: '' };
}

function nameHint() {
  return t('row.name.hint', { rule: nameRule().hint });
}

// Keeps only what the name rule allows: upper case, its letters, at most its length.
function ruledName(text) {
  const rule = nameRule();
  const kept = Array.from(String(text).toUpperCase()).filter((c) => rule.letters.includes(c));
  return kept.slice(0, rule.max).join('');
}

function nameControl(row, off) {
  const field = el('input', {
    type: 'text',
    class: 'text-field name-field',
    maxlength: nameRule().max || null,
    spellcheck: 'false',
    autocomplete: 'off',
    autocapitalize: 'characters',
    'aria-label': t(row.label),
    disabled: off,
    oninput: () => {
      const kept = ruledName(field.value);
      if (kept !== field.value) field.value = kept;
    },
    onchange: () => saveRiderName(field.value),
  });
  field.value = setting(row.key);
  return field;
}

// The rider card's save, from the Online tab's field: one operation, so PLAY waits for it.
async function saveRiderName(text) {
  try {
    await bridge.operation(async () => {
      const name = await call('rider_name', { text });
      if (!name || name === setting('name')) return;
      await write('name', name);
      flash(t('rider.saved', { name }));
    });
  } catch (error) {
    fail(errorText(error));
  }
  renderPlay();
}

function discNeeded() {
  return !setting('iso') || !!state.discProblem;
}

function discControl(row, off) {
  const words = !setting('iso') ? 'row.disc.choose' : state.caps.has('disc-import') ? 'row.disc.replace' : 'row.disc.change';
  const busy = !!(state.disc && state.disc.busy);
  return el(
    'button',
    { type: 'button', class: 'btn', disabled: off || busy, onclick: () => chooseDisc() },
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
  if (state.caps.has('disc-import') && state.discSize > 0) {
    return { text: t('row.disc.inApp', { size: (state.discSize / 1073741824).toFixed(1) + '\u00a0GB' }), title: path };
  }
  return { text: shortPath(path), title: path };
}

function shortPath(path) {
  const chars = Array.from(path);
  if (chars.length <= PATH_SHOWN) return path;
  return chars.slice(0, PATH_HEAD).join('') + '\u2026' + chars.slice(chars.length - PATH_TAIL).join('');
}

function aspectHint() {
  return state.caps.has('touch-settings') ? 'row.aspect.hintTouch' : 'row.aspect.hint';
}

function updatesHint() {
  return state.caps.has('install-update') ? 'row.updates.hint' : 'row.updates.hintPhone';
}

// Without installing updates itself, a host can't offer automatic ones.
function updatesOffered(choice) {
  return choice !== 'on' || state.caps.has('install-update');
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

// The Settings page's rows, drawn by type (segments, lists, switches, steps, fields, buttons), with
// the hints that are rules and the writes behind them. Owns no state of its own. Uses state.js,
// steps.js, stick.js, controls.js, rider.js; footer.js, play_page.js, settings_table.js at run time.

// Writes one setting and, when it succeeds, records it in the page's copy (the default after an
// empty value).
async function write(key, value) {
  await call('save_setting', { key, value });
  const entry = state.schema[key];
  const before = setting(key);
  state.settings[key] = value === '' && entry ? entry.default : value;
  if (setting(key) !== before && AFTER_WRITE[key]) AFTER_WRITE[key]();
}

// What else a changed setting redraws: update checks turned off or back on change the footer's row;
// the stick picture, resting without a controller, shows the new dead zone.
const AFTER_WRITE = { auto_update: () => checkUpdate(), stick_dead_zone: () => wakeSticks() };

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
  translateUpdateError();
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
  if (state.discProblem) return { text: discProblemText(), bad: true, title: path || null };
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
    flash(t('settings.saved', { what: t('settings.pictureReset') }));
  } catch (error) {
    fail(errorText(error));
  }
  renderRows();
}

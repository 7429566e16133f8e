// The settings table as data (tabs and their rows), the tab strip and Reset tab. Owns `state.tab`
// and `state.tabs`. Uses settings_rows.js's row functions at load, so it loads after them, and
// state.js, footer.js, play_page.js, controls.js at run time.

// The settings table's tabs with only the rows this host can show; empty tabs dropped.
function shownTabs() {
  const tabs = [];
  for (const tab of TABS) {
    const rows = tab.rows.filter((row) => !row.needs || has(row.needs));
    if (rows.length) tabs.push({ id: tab.id, label: tab.label, rows });
  }
  return tabs;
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

// The footer: its status line and buttons drawn from a table of rows, flashes, errors, PLAY and the
// close question. Owns `footer`. Uses state.js, main.js's gameExits; rider.js, play_page.js,
// disc_import.js and updates.js at run time.

// The actions of the footer's buttons as the last drawing left them.
// playing counts the PLAY calls not yet answered.
const footer = { primary: null, secondary: null, danger: null, showsError: false, asks: false, flashTimer: 0, playing: 0 };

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
    when: () => discNeeded() && state.updateStage !== 'installing' && !!state.discProblem,
    error: true,
    row: () => ({ kind: 'bad', icon: 'i-alert', text: t('footer.discProblem'), primary: chooseButton() }),
  },
  {
    when: () => discNeeded() && state.updateStage !== 'installing',
    error: true,
    row: () => ({ kind: 'warn', text: t('footer.noDisc'), primary: chooseButton() }),
  },
  {
    when: () => state.updateStage === 'checking',
    error: true,
    row: () => ({ kind: 'busy', text: t('footer.checking'), primary: playButton() }),
  },
  {
    when: () => state.updateStage === 'off',
    error: true,
    row: () => ({ kind: '', text: tNodes('footer.checksOff', { version: state.version }), primary: playButton() }),
  },
  {
    when: () => state.updateStage === 'unavailable',
    error: true,
    row: () => ({ kind: '', text: tNodes('footer.unavailable', { version: state.version }), primary: playButton() }),
  },
  {
    when: () => state.updateStage === 'failed',
    error: true,
    row: () => ({
      kind: 'bad',
      icon: 'i-alert',
      text: state.updateError || t('footer.checkFailed', { version: state.version }),
      secondary: { label: t('footer.retry'), icon: 'i-retry', run: () => checkUpdate() },
      primary: playButton(),
    }),
  },
  {
    when: () => state.updateStage === 'available' && !has('install-update'),
    error: true,
    row: () => ({
      kind: 'warn',
      text: outWords(),
      secondary: { label: t('footer.openPage'), icon: 'i-external', run: openReleasePage },
      primary: playButton(),
    }),
  },
  {
    when: () => state.updateStage === 'available',
    error: true,
    row: () => ({
      kind: 'warn',
      text: readyWords(),
      secondary: { label: t('footer.playVersion', { version: state.version }), run: () => play() },
      primary: { icon: 'i-download', label: t('footer.update'), run: () => installUpdate() },
    }),
  },
  {
    when: () => state.updateStage === 'installing',
    row: () => ({ line: updateProgressLine, primary: { icon: 'i-download', label: t('footer.updating'), disabled: true } }),
  },
  {
    when: () => state.updateStage === 'install-failed',
    error: true,
    row: () => ({
      kind: 'bad',
      icon: 'i-alert',
      text: state.updateError || t('footer.updateFailed'),
      secondary: { label: t('footer.tryAgain'), icon: 'i-retry', run: () => installUpdate() },
      primary: playButton(),
    }),
  },
  {
    // The release found is one whose build did not start here: it is not offered again.
    when: () => state.updateStage === 'current' && !!(state.update && state.update.skipped),
    error: true,
    row: () => ({
      kind: 'warn',
      text: nativeText(state.update.skipped, state.update.skipped_code),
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
  // The secondary button belongs to the row's words (a Retry to a failed check), not to the flash;
  // it comes back with the row, unless it has the focus.
  if (document.activeElement !== $('secondary')) $('secondary').hidden = true;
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

// PLAY through the handoff gate; options { edit_touch_layout: true } opens the touch layout editor.
async function play(options) {
  // A name being edited is saved first: ending the edit starts its save, which the handoff waits for.
  if (riderEditing) $('rider-input').blur();
  const args = options && options.edit_touch_layout ? { edit_touch_layout: true } : {};
  const exits = gameExits;
  footer.playing += 1;
  try {
    await call('play', args);
  } catch (error) {
    const stuck = error && error.code === 'footer.handoffStuck';
    fail(errorText(error), stuck ? { label: t('footer.tryAgain'), icon: 'i-play', run: () => play(options) } : null);
    return;
  } finally {
    footer.playing -= 1;
  }
  if (has('close-game')) state.running = gameExits === exits;
  else state.starting = true;
  state.error = null;
  renderFooter();
}

// The update offer: asking for the newest release, installing it and the footer line of its
// download. Owns `state.update`, `state.updateStage`, `state.updateError` (said from
// `state.updateCause`, so a change of language says it again), `state.progress`.
// Uses state.js; footer.js, play_page.js and notes.js at run time.

// The project's releases on its code-hosting service, under the project's page the native side was
// built with (the snapshot's project); '' when the host does not say.
function releasesPage() {
  return state.project ? state.project + '/releases' : '';
}

// The newest release the last check found, or null.
function release() {
  return state.update && state.update.release ? state.update.release : null;
}

// Asks for the newest release unless update checks are off; draws the footer and the news.
// Resolves once the answer is in, so a caller can act on the state it leaves.
async function checkUpdate() {
  renderNotes();
  if (setting('auto_update') === 'off') {
    state.updateStage = 'off';
    renderFooter();
    return;
  }
  state.updateStage = 'checking';
  renderFooter();
  let answer;
  try {
    answer = await call('check_update');
  } catch (error) {
    state.updateStage = 'failed';
    setUpdateFailure(error);
    renderFooter();
    return;
  }
  state.update = answer || { release: null, newer: false };
  setUpdateFailure(null);
  renderNotes();
  renderPlay();
  if (!release()) state.updateStage = 'unavailable';
  else state.updateStage = state.update.newer ? 'available' : 'current';
  renderFooter();
  await installAutomatically();
}

// The check's or the install's failure as the native side gave it (null: none), and its text in
// the player's language.
function setUpdateFailure(error) {
  state.updateCause = error;
  state.updateError = error === null ? '' : errorText(error);
}

// After a change of language: the update's failure said again in the new one.
function translateUpdateError() {
  if (state.updateCause !== null) setUpdateFailure(state.updateCause);
}

// Whether a game runs or is being started: an install replaces the game's files and restarts the
// launcher, so none is offered or sent meanwhile.
function gameBusy() {
  return state.running || state.starting || footer.playing > 0;
}

// With auto_update on, the release found is installed at once, or after the game exits.
async function installAutomatically() {
  if (state.updateStage !== 'available' || setting('auto_update') !== 'on' || gameBusy()) return;
  await installUpdate();
}

// Installs the release found by the last check: a handoff of the gate. On success the launcher
// restarts, so only a failure comes back. A host that does not install updates itself sends the
// player to the release page instead (the footer's row), so nothing is sent here.
async function installUpdate() {
  const found = release();
  if (!found || !has('install-update') || gameBusy()) return;
  state.updateStage = 'installing';
  setUpdateFailure(null);
  state.error = null;
  state.progress = { done: 0, total: count(found.size) };
  renderFooter();
  try {
    await call('install_update', { release: found });
  } catch (error) {
    state.updateStage = 'install-failed';
    setUpdateFailure(error);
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

// Opens the newest release's page, or the project's releases before any release is known.
function openReleasePage() {
  const found = release();
  const page = found && found.page ? found.page : releasesPage();
  return page ? openLink(page) : Promise.resolve();
}

// The Play page: the first-run and ready views, the notes above the facts, the facts, choosing a
// disc and the disc's online check. Owns `state.discCheck`. Uses state.js, rider.js; footer.js,
// disc_import.js, notes.js and settings_table.js at run time.

function renderFirstRun() {
  const importing = has('disc-import');
  drawText($('first-title'), state.discProblem ? 'home.first.again' : 'home.first.title');
  drawText($('first-lead'), importing ? 'home.first.leadImport' : 'home.first.lead');
  const hint = $('first-step');
  hint.classList.toggle('bad', !!state.discProblem);
  if (state.discProblem) {
    hint.removeAttribute('data-i18n');
    replaceKids(hint, linkedText(discProblemText()));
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
  const online = state.discCheck;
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
    answer = await call('pick_disc', { title: t('disc.pickTitle'), filter: t('disc.pickFilter') });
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
  state.discCheck = null;
  renderAll();
  flash(t('disc.checked'));
  checkDisc();
}

// The disc image's online check; its answer redraws only the online note.
async function checkDisc() {
  const path = setting('iso');
  if (!path || state.discProblem) return;
  state.discCheck = { path, checking: true };
  renderOnlineNote();
  try {
    const answer = await call('check_disc');
    if (!answer || answer.path !== setting('iso')) return;
    state.discCheck = { path: answer.path, usa: !!answer.usa };
  } catch (error) {
    const text = errorText(error);
    // A newer check took over, or the player chose another image meanwhile: no trace.
    if (text.startsWith('replaced') || !state.discCheck || state.discCheck.path !== path) return;
    state.discCheck = { path, error: text };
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

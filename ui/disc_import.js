// A phone's disc import as the footer shows it: its rows, the job a pick or retry starts, the
// delete question and Try again. Owns `state.disc` through disc_flow.js. Uses state.js; footer.js
// and play_page.js at run time.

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

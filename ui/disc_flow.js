// The state of a phone host's disc import, taken from its disc-import events. Pure: each function
// takes values and returns values; a function that would change nothing returns the same object.
//
// A state is { stage, job } plus the stage's fields:
//   idle; checking; copying { done, total }; done { deletable, size, deleteFailed? };
//   deleting { size }; kept; problem { problem }.
// deleting is the page's own step while it waits for the host to delete the original file.

const DISC_STAGES = ['idle', 'checking', 'copying', 'done', 'deleting', 'kept', 'problem'];
const DISC_BUSY = ['checking', 'copying', 'deleting'];
const DISC_ENDED = ['done', 'deleting', 'kept', 'problem'];

// No import yet.
function discIdle() {
  return { stage: 'idle', job: 0 };
}

// While busy, the disc cannot be chosen again and the game cannot start.
function discBusy(disc) {
  return DISC_BUSY.indexOf(disc.stage) >= 0;
}

// A byte count from a host: anything that is not a number counts 0, and it is never below 0.
function discBytes(value) {
  return typeof value === 'number' && isFinite(value) && value > 0 ? value : 0;
}

// The old state when the new one says the same, so callers can tell that nothing changed.
function discSame(old, next) {
  const keys = Object.keys(next);
  if (keys.length !== Object.keys(old).length) return next;
  for (const key of keys) {
    if (old[key] !== next[key]) return next;
  }
  return old;
}

// The state after one disc-import event. Late events of an older or finished job are dropped, so a
// slow provider's progress can never undo a result; a newer job replaces whatever came before.
function discFlow(disc, event) {
  if (!event || typeof event !== 'object') return disc;
  const stage = event.stage;
  const job = event.job;
  if (DISC_STAGES.indexOf(stage) < 0 || stage === 'idle') return disc;
  if (typeof job !== 'number' || !isFinite(job)) return disc;
  if (job < disc.job) return disc;
  const same = job === disc.job;
  if (same && DISC_ENDED.indexOf(disc.stage) >= 0 && stage !== 'kept') return disc;

  if (stage === 'checking') return discSame(disc, { stage, job });
  if (stage === 'copying') {
    const done = discBytes(event.done);
    if (same && disc.stage === 'copying' && done < disc.done) return disc;
    return discSame(disc, { stage, job, done, total: discBytes(event.total) });
  }
  if (stage === 'done') return discSame(disc, { stage, job, deletable: !!event.deletable, size: discBytes(event.size) });
  if (stage === 'kept') return same && disc.stage === 'done' ? { stage, job } : disc;
  if (stage === 'problem') return { stage, job, problem: event.problem === undefined ? null : event.problem };
  // deleting is the page's own step, never a host's event.
  return disc;
}

// A pick or a retry answered with a job: that job is checking, unless its events came first. A retry
// may answer the job it retries, which starts over from its problem.
function discStarted(disc, job) {
  if (typeof job !== 'number' || !isFinite(job) || job < disc.job) return disc;
  if (job === disc.job && disc.stage !== 'idle' && disc.stage !== 'problem') return disc;
  return { stage: 'checking', job };
}

// The player chose to delete the original: the question stays while the host deletes it.
function discDeleteAsked(disc) {
  if (disc.stage !== 'done' || !disc.deletable) return disc;
  return { stage: 'deleting', job: disc.job, size: disc.size };
}

// The host's answer to the delete: gone ends the question; refused asks it again with the refusal.
function discDeleteAnswer(disc, deleted) {
  if (disc.stage !== 'deleting') return disc;
  if (deleted) return { stage: 'kept', job: disc.job };
  return { stage: 'done', job: disc.job, deletable: true, size: disc.size, deleteFailed: true };
}

// A phone's disc import as the page keeps it: ui/disc_flow.js run in Node, without a browser.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { UI } = require('./harness');

// The script shares the page's one global scope; here that scope is a fresh context of its own.
function loadDiscFlow() {
  const context = vm.createContext({});
  vm.runInContext(fs.readFileSync(path.join(UI, 'disc_flow.js'), 'utf8'), context, { filename: 'disc_flow.js' });
  return context;
}

const { discIdle, discBusy, discFlow, discStarted, discDeleteAsked, discDeleteAnswer } = loadDiscFlow();

// States are built in the script's own context; compare them as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));

const idle = { stage: 'idle', job: 0 };
const checking = { stage: 'checking', job: 4 };
const copying = { stage: 'copying', job: 4, done: 30, total: 100 };
const done = { stage: 'done', job: 4, deletable: true, size: 2600000000 };
const refused = { stage: 'done', job: 4, deletable: true, size: 2600000000, deleteFailed: true };
const deleting = { stage: 'deleting', job: 4, size: 2600000000 };
const kept = { stage: 'kept', job: 4 };
const problem = { stage: 'problem', job: 4, problem: { code: 'disc.problem.outOfSpace', params: {} } };
const copy = (job, done, total) => ({ job, stage: 'copying', done, total });
const EVERY_STAGE = { idle, checking, copying, done, refused, deleting, kept, problem };

// [what, state before, event, state after ('same': the very object given)].
const CASES = [
  ['no event', checking, undefined, 'same'],
  ['a null event', checking, null, 'same'],
  ['an event that is not an object', checking, 'checking', 'same'],
  ['no stage', checking, { job: 5 }, 'same'],
  ['an unknown stage', checking, { job: 5, stage: 'downloading' }, 'same'],
  ['a stage in another case', checking, { job: 5, stage: 'Checking' }, 'same'],
  ['the stage idle', copying, { job: 5, stage: 'idle' }, 'same'],
  ['no job', idle, { stage: 'checking' }, 'same'],
  ['a job that is text', idle, { job: '5', stage: 'checking' }, 'same'],
  ['a job that is null', idle, { job: null, stage: 'checking' }, 'same'],
  ['a job that is not a number at all', idle, { job: NaN, stage: 'checking' }, 'same'],

  ['checking starts a job', idle, { job: 1, stage: 'checking' }, { stage: 'checking', job: 1 }],
  ['checking again changes nothing', checking, { job: 4, stage: 'checking' }, 'same'],
  ['an older job while checking', checking, copy(3, 1, 2), 'same'],
  ['an older job after a result', kept, { job: 3, stage: 'problem', problem: null }, 'same'],

  ['copying after checking', checking, copy(4, 0, 100), { ...copying, done: 0 }],
  ['progress goes on', copying, copy(4, 60, 100), { ...copying, done: 60 }],
  ['progress that would go backwards', copying, copy(4, 20, 100), 'same'],
  ['the same progress again', copying, copy(4, 30, 100), 'same'],
  ['a total of 0 (the host gives none)', checking, copy(4, 5, 0), { ...copying, done: 5, total: 0 }],
  ['no total', checking, { job: 4, stage: 'copying', done: 5 }, { ...copying, done: 5, total: 0 }],
  ['sizes that are not numbers', checking, copy(4, '5', null), { ...copying, done: 0, total: 0 }],
  ['sizes below 0', checking, copy(4, -5, -1), { ...copying, done: 0, total: 0 }],
  ['a done that is not a number counts 0, below what is shown', copying, copy(4, 'lots', 100), 'same'],
  ['a newer job starts from its own progress', copying, copy(5, 10, 50), { stage: 'copying', job: 5, done: 10, total: 50 }],

  ['done, deletable', copying, { job: 4, stage: 'done', deletable: true, size: 2600000000 }, done],
  ['done as a truth value, a size that is no number', copying, { job: 4, stage: 'done', deletable: 1, size: '2.6 GB' }, { ...done, size: 0 }],
  ['done, nothing to delete', checking, { job: 4, stage: 'done' }, { ...done, deletable: false, size: 0 }],

  ['kept ends the question', done, { job: 4, stage: 'kept' }, kept],
  ['kept ends a refused question', refused, { job: 4, stage: 'kept' }, kept],
  ['kept while checking', checking, { job: 4, stage: 'kept' }, 'same'],
  ['kept while copying', copying, { job: 4, stage: 'kept' }, 'same'],
  ['kept while deleting', deleting, { job: 4, stage: 'kept' }, 'same'],
  ['kept after kept', kept, { job: 4, stage: 'kept' }, 'same'],
  ['kept after a problem', problem, { job: 4, stage: 'kept' }, 'same'],
  ['kept of a newer job that was never done', done, { job: 5, stage: 'kept' }, 'same'],
  ['kept of an older job', { ...done, job: 5 }, { job: 4, stage: 'kept' }, 'same'],

  ['deleting sent as an event', done, { job: 4, stage: 'deleting', size: 1 }, 'same'],
  ['deleting of a newer job', copying, { job: 5, stage: 'deleting', size: 1 }, 'same'],

  ['a problem while copying', copying, { job: 4, stage: 'problem', problem: 'Access denied' }, { ...problem, problem: 'Access denied' }],
  ['a problem without its problem', checking, { job: 4, stage: 'problem' }, { stage: 'problem', job: 4, problem: null }],

  ['a late copying after a problem', problem, copy(4, 99, 100), 'same'],
  ['a late checking after done', done, { job: 4, stage: 'checking' }, 'same'],
  ['a late copying after done', done, copy(4, 99, 100), 'same'],
  ['a second done', done, { job: 4, stage: 'done', deletable: false, size: 1 }, 'same'],
  ['a late problem while deleting', deleting, { job: 4, stage: 'problem', problem: null }, 'same'],
  ['a late problem after kept', kept, { job: 4, stage: 'problem', problem: null }, 'same'],
  ['a second problem', problem, { job: 4, stage: 'problem', problem: 'again' }, 'same'],
];

test('each disc-import event is taken or dropped as its job and stage say', () => {
  for (const [what, before, event, after] of CASES) {
    const given = structuredClone(before);
    const result = discFlow(given, event);
    if (after === 'same') assert.equal(result, given, what);
    else assert.deepEqual(plain(result), after, what);
    assert.deepEqual(given, before, `${what}: the state given is left as it was`);
  }
});

test('a newer job replaces any stage of the one before', () => {
  const events = [
    [{ job: 5, stage: 'checking' }, { stage: 'checking', job: 5 }],
    [{ job: 5, stage: 'copying', done: 1, total: 2 }, { stage: 'copying', job: 5, done: 1, total: 2 }],
    [{ job: 5, stage: 'done', deletable: false, size: 7 }, { stage: 'done', job: 5, deletable: false, size: 7 }],
    [{ job: 9, stage: 'problem', problem: null }, { stage: 'problem', job: 9, problem: null }],
  ];
  for (const [name, before] of Object.entries(EVERY_STAGE)) {
    for (const [event, after] of events) {
      assert.deepEqual(plain(discFlow(before, event)), after, `${event.stage} of job ${event.job} after ${name}`);
    }
  }
});

test('an import is busy while checking, copying and deleting', () => {
  assert.deepEqual(plain(discIdle()), idle);
  const busy = Object.entries(EVERY_STAGE).filter(([, state]) => discBusy(state)).map(([name]) => name);
  assert.deepEqual(busy, ['checking', 'copying', 'deleting']);
});

test('a pick or retry answered with a job starts it, unless that job has gone further already', () => {
  // [what, state before, the answer's job, state after].
  const cases = [
    ['the first pick', idle, 1, { stage: 'checking', job: 1 }],
    ['a new pick after a result', kept, 5, { stage: 'checking', job: 5 }],
    ['a retry answered with a new job', problem, 5, { stage: 'checking', job: 5 }],
    ['a retry answered with the job it retries', problem, 4, { stage: 'checking', job: 4 }],
    ['an answer after its own checking event', checking, 4, 'same'],
    ['an answer after its own progress', copying, 4, 'same'],
    ['an answer after its job is done', done, 4, 'same'],
    ['an answer of an older job', copying, 3, 'same'],
    ['an answer without a job number', idle, '7', 'same'],
    ['an answer without a job', idle, undefined, 'same'],
  ];
  for (const [what, before, job, after] of cases) {
    const result = discStarted(before, job);
    if (after === 'same') assert.equal(result, before, what);
    else assert.deepEqual(plain(result), after, what);
  }
});

test('the delete question: asked, then the host deletes the file or refuses', () => {
  const asked = discDeleteAsked(done);
  assert.deepEqual(plain(asked), deleting);
  assert.equal(discBusy(asked), true);
  assert.deepEqual(plain(discDeleteAnswer(asked, true)), kept);
  // A refusal asks again with its own text; asking again from there deletes again.
  const again = discDeleteAnswer(asked, false);
  assert.deepEqual(plain(again), refused);
  assert.deepEqual(plain(discDeleteAsked(again)), deleting);
  // Only a deletable done can be deleted, and only a delete in progress can be answered.
  for (const state of [idle, checking, copying, { ...done, deletable: false }, deleting, kept, problem]) {
    assert.equal(discDeleteAsked(state), state, `asked in ${state.stage}`);
  }
  for (const state of [idle, checking, copying, done, refused, kept, problem]) {
    assert.equal(discDeleteAnswer(state, true), state, `answered in ${state.stage}`);
    assert.equal(discDeleteAnswer(state, false), state, `refused in ${state.stage}`);
  }
});

test('a whole import: progress 30 then 20 shows 30, and a late event of the previous job changes nothing', () => {
  let disc = discIdle();
  const steps = [
    { job: 1, stage: 'checking' },
    { job: 1, stage: 'copying', done: 30, total: 100 },
    { job: 1, stage: 'copying', done: 20, total: 100 },
    { job: 2, stage: 'checking' },
    { job: 1, stage: 'copying', done: 90, total: 100 },
    { job: 2, stage: 'copying', done: 40, total: 100 },
    { job: 2, stage: 'done', deletable: true, size: 100 },
    { job: 2, stage: 'kept' },
  ];
  const seen = steps.map((event) => {
    disc = discFlow(disc, event);
    return disc.stage === 'copying' ? `${disc.job}:${disc.done}` : `${disc.job}:${disc.stage}`;
  });
  assert.deepEqual(seen, ['1:checking', '1:30', '1:30', '2:checking', '2:checking', '2:40', '2:done', '2:kept']);
});

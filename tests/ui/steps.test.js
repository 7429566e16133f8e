// The stepping rule of the picture settings, as the page's own script defines it, run in Node.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const sandbox = {};
vm.runInNewContext(fs.readFileSync(path.join(__dirname, '..', '..', 'ui', 'steps.js'), 'utf8'), sandbox);
const { stepChoice } = sandbox;

const PERCENT = ['50', '60', '70', '80', '90', '100', '110', '120', '130', '140', '150'];
const GAMMA = ['0.6', '0.7', '0.8', '0.9', '1.0', '1.1', '1.2', '1.3', '1.4'];

// values, current value, direction, expected next value
const CASES = [
  ['a neighbour up', PERCENT, '100', +1, '110'],
  ['a neighbour down', PERCENT, '100', -1, '90'],
  ['the highest choice going up', PERCENT, '150', +1, null],
  ['the lowest choice going down', PERCENT, '50', -1, null],
  ['the highest choice going down', PERCENT, '150', -1, '140'],
  ['105 by hand going up', PERCENT, '105', +1, '110'],
  ['105 by hand going down', PERCENT, '105', -1, '100'],
  ['a number above every choice going up', PERCENT, '170', +1, null],
  ['a number above every choice going down', PERCENT, '170', -1, '150'],
  ['a number below every choice going down', PERCENT, '10', -1, null],
  ['a number below every choice going up', PERCENT, '10', +1, '50'],
  ['an empty value steps from the middle choice up', PERCENT, '', +1, '110'],
  ['an empty value steps from the middle choice down', PERCENT, '', -1, '90'],
  ['no number steps from the middle choice', PERCENT, 'bright', +1, '110'],
  ['white space alone counts as empty', PERCENT, '  ', -1, '90'],
  ['an even count takes the upper middle', ['1', '2', '3', '4'], 'x', -1, '2'],
  ['gamma 1 by hand is no choice and steps to 1.1', GAMMA, '1', +1, '1.1'],
  ['gamma 1 by hand going down', GAMMA, '1', -1, '0.9'],
  ['gamma from its middle', GAMMA, '', +1, '1.1'],
  ['no choices', [], '100', +1, null],
  ['no choices and no value', [], '', -1, null],
];

test('stepChoice: the next value of a stepped setting', () => {
  for (const [name, values, value, direction, expected] of CASES) {
    const before = values.slice();
    assert.equal(stepChoice(values, value, direction), expected, name);
    assert.deepEqual(values, before, `${name}: the choices are left as they were`);
  }
});

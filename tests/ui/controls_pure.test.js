// The Controls tab's pure logic without a browser: the page's stick and controls scripts loaded in a
// plain script context, with the controls schema and layouts from the real native side.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const { Launcher, UI } = require('./harness');

// The two scripts in one context, as the page loads them; their top-level names read back by name.
function loadScripts() {
  const context = vm.createContext({});
  for (const file of ['stick.js', 'controls.js']) {
    vm.runInContext(fs.readFileSync(path.join(UI, file), 'utf8'), context, { filename: file });
  }
  return (name) => vm.runInContext(name, context);
}

const page = loadScripts();
// A value made in the scripts' context, as plain values of this one (for deep comparisons).
const plain = (value) => JSON.parse(JSON.stringify(value));

// The controls schema and the default layouts, as the native side answers them.
async function nativeControls() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vkt-controls-'));
  const launcher = new Launcher(dir);
  try {
    const schema = await launcher.call('controls_schema');
    const controls = await launcher.call('controls_state');
    assert.ok(schema.ok && controls.ok, 'the controls commands answer');
    return { schema: schema.value, layouts: controls.value.layouts };
  } finally {
    await launcher.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('the controller kind of an identifier: vendor numbers, names, the first match, any case', () => {
  const padKind = page('padKind');
  const cases = [
    ['Xbox Wireless Controller (STANDARD GAMEPAD Vendor: 045e Product: 0b13)', 2],
    ['045e-028e-Controller', 2],
    ['XBOX 360 pad', 2],
    ['DualSense Wireless Controller (STANDARD GAMEPAD Vendor: 054c Product: 0ce6)', 1],
    ['Wireless Controller (STANDARD GAMEPAD Vendor: 054c Product: 09cc)', 1],
    ['WIRELESS CONTROLLER', 1],
    ['054c-05c4-Unknown', 1],
    ['PLAYSTATION(R)3 Controller', 1],
    ['Sony DUALSHOCK 4', 1],
    // Only an identifier beginning with it counts as Sony's unnamed pad.
    ['Generic Wireless Controller', 2],
    ['Pro Controller (STANDARD GAMEPAD Vendor: 057e Product: 2009)', 3],
    ['057e-2006-Left', 3],
    ['Nintendo Switch Pro', 3],
    ['Joy-Con (L/R)', 3],
    // The first match wins: Xbox before PlayStation before Nintendo.
    ['Xbox adapter for a DualSense', 2],
    ['Pro Controller (Vendor: 054c)', 1],
    ['Nintendo-style pad (Vendor: 045e)', 2],
    ['Logitech Gamepad F310 (STANDARD GAMEPAD Vendor: 046d Product: c216)', 2],
    ['', 2],
    [undefined, 2],
  ];
  for (const [id, kind] of cases) assert.equal(padKind(id), kind, String(id));
});

test('the dead zone of the setting: a percentage at most 95, anything else the game own', () => {
  const deadZoneOf = page('deadZoneOf');
  const cases = [
    ['0', 0],
    ['40', 40],
    ['95', 95],
    ['100', 95],
    ['game', -1],
    ['', -1],
    [undefined, -1],
    [40, 40],
  ];
  for (const [value, zone] of cases) assert.equal(deadZoneOf(value), zone, String(value));
});

test('an axis reading becomes the game byte for each dead zone, up to the zone edge and past it', () => {
  const stickByte = page('stickByte');
  const axisReading = page('axisReading');
  // zone, reading, byte. The edges: 40 % is 13106, 95 % is 31128 of 32767.
  const cases = [
    [-1, 0, 128],
    [-1, -1, 127],
    [-1, 16384, 192],
    [-1, -16384, 64],
    [-1, 32767, 255],
    [-1, -32768, 0],
    [0, 0, 128],
    [0, 1, 178],
    [0, -1, 128],
    [0, -2, 76],
    [0, 16384, 217],
    [0, -16384, 38],
    [0, 32767, 255],
    [0, -32768, 0],
    [40, 100, 128],
    [40, 13106, 128],
    [40, 13107, 178],
    [40, -13107, 128],
    [40, -13108, 76],
    [40, 16384, 191],
    [40, -16384, 63],
    [40, 32767, 255],
    [40, -32768, 0],
    [95, 16384, 128],
    [95, 31128, 128],
    [95, 31129, 178],
    [95, -31129, 128],
    [95, -31130, 76],
    [95, 32767, 255],
    [95, -32768, 0],
  ];
  for (const [zone, value, byte] of cases) assert.equal(stickByte(value, zone), byte, `zone ${zone}, reading ${value}`);

  for (const [axis, reading] of [
    [0, 0],
    [1, 32767],
    [-1, -32768],
    [0.5, 16384],
    [-0.5, -16384],
    [1.5, 32767],
  ]) {
    assert.equal(axisReading(axis), reading, `axis ${axis}`);
  }
});

test('the steering curve: what the rider gets from each kind of byte', () => {
  const stickEffect = page('stickEffect');
  // byte, effect: the ends, the first bytes past the dead zone, the small values the squaring drops,
  // the squared value 1 that the game takes as a full digital press, the curve's joins.
  const cases = [
    [0, -127 / 128],
    [1, -121 / 128],
    [15, -71 / 128],
    [29, -33 / 128],
    [30, -32 / 128],
    [61, -8 / 128],
    [76, -2 / 128],
    [80, -1],
    [81, 0],
    [91, 0],
    [128, 0],
    [163, 0],
    [164, 0],
    [173, 0],
    [174, 1],
    [178, 2 / 128],
    [225, 31 / 128],
    [226, 34 / 128],
    [240, 72 / 128],
    [255, 127 / 128],
  ];
  for (const [byte, effect] of cases) assert.equal(stickEffect(byte), effect, `byte ${byte}`);
});

test('the band without effect for the game own zone, 0 %, 40 % and 95 %', () => {
  const deadBand = page('deadBand');
  for (const [zone, band] of [
    [-1, 0.355],
    [0, 0],
    [10, 0.095],
    [40, 0.395],
    [95, 0.945],
  ]) {
    assert.equal(deadBand(zone), band, `zone ${zone}`);
  }
});

test('controller inputs take the place of their shoulder swap; keys and words from the schema', async () => {
  const { schema, layouts } = await nativeControls();
  const placeOf = page('placeOf');
  // swap bits, pressed input, the input the binding reads. LB 9, LT 21, RB 10, RT 22.
  const places = [
    [0, 9, 9],
    [0, 21, 21],
    [1, 9, 21],
    [1, 21, 9],
    [1, 10, 10],
    [1, 22, 22],
    [2, 10, 22],
    [2, 22, 10],
    [2, 9, 9],
    [3, 21, 9],
    [3, 10, 22],
    [3, 1, 1],
  ];
  for (const [bits, input, place] of places) {
    assert.equal(placeOf(schema, { swap_shoulders: bits }, input), place, `bits ${bits}, input ${input}`);
  }

  // A wait takes the first button newly down, by the standard mapping's index, where it is placed.
  const newPadInput = page('newPadInput');
  const presses = [
    [0, [0, 6], [0], 21],
    [1, [0, 6], [0], 9],
    [2, [7], [], 10],
    [0, [0], [0], 0],
    [0, [16, 17], [], 20],
    [0, [3, 12], [], 4],
  ];
  for (const [bits, down, held, input] of presses) {
    assert.equal(newPadInput(schema, { swap_shoulders: bits }, down, held), input, `down ${down}, held ${held}`);
  }

  const keyOfCode = page('keyOfCode');
  const keys = [
    ['Space', 32],
    ['KeyA', 65],
    ['Enter', 13],
    ['NumpadEnter', 13],
    ['IntlBackslash', 226],
    ['ShiftRight', 161],
    ['MetaLeft', null],
    ['Escape', null],
    ['ControlLeft', null],
    ['AltRight', null],
  ];
  for (const [code, vk] of keys) {
    const key = keyOfCode(schema, code);
    assert.equal(key ? key.vk : null, vk, code);
  }

  const inputWord = page('inputWord');
  const words = [
    [0, 32, 2, 'Space'],
    [0, 0, 2, ''],
    [0, 27, 2, '?'],
    [1, 1, 2, 'A'],
    [1, 1, 1, 'Cross'],
    [1, 1, 3, 'B'],
    [2, 21, 1, 'L2'],
    [3, 21, 3, 'ZL'],
    [4, 99, 2, '?'],
  ];
  for (const [device, input, kind, word] of words) {
    assert.equal(inputWord(schema, device, input, kind), word, `device ${device}, input ${input}, kind ${kind}`);
  }

  const bindingRows = page('bindingRows');
  const keyboard = plain(bindingRows(schema, layouts[0], 0, 2));
  assert.equal(keyboard.length, 24);
  assert.deepEqual(
    [keyboard[0].label, keyboard[0].race, keyboard[0].words],
    ['Cross', 'Pedal (twice: sprint), confirm', ['Space', 'X']],
  );
  assert.deepEqual([keyboard[20].label, keyboard[20].words], ['Right Stick Up', ['', '']]);
  const controller = plain(bindingRows(schema, layouts[1], 1, 1));
  assert.equal(controller.length, 16);
  assert.deepEqual(
    controller.map((row) => row.words[0]).slice(0, 8),
    ['Cross', 'Circle', 'Square', 'Triangle', 'L1', 'R1', 'L2', 'R2'],
  );
});

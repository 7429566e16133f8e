// The Controls tab's bindings: the layouts of the keyboard and the four controllers, changed by
// pressing the key or button. The native side makes every change and keeps its rules; the page draws
// the layouts and waits for the input. Uses state.js's call, errorText, state and segmentButton,
// footer.js's flash and settings_table.js's renderRows at run time only.

const CAPTURE_MS = 5000;
// A keyboard wait has no frame poll to notice its end while the window is hidden; a timer ends it.
const CAPTURE_END_MS = CAPTURE_MS + 50;

// The stick inversion switches and the shoulder swap switches, in the order they are drawn.
const INVERTS = [
  { bit: 1, label: 'bind.invertLX' },
  { bit: 2, label: 'bind.invertLY' },
  { bit: 4, label: 'bind.invertRX' },
  { bit: 8, label: 'bind.invertRY' },
];
const SHOULDERS = [
  { bit: 1, label: 'bind.swapL', hint: 'bind.swapL.hint' },
  { bit: 2, label: 'bind.swapR', hint: 'bind.swapR.hint' },
];

// Controller kinds as the game words buttons: its labels are Xbox, PlayStation, Nintendo, in order.
const KIND_PLAYSTATION = 1;
const KIND_XBOX = 2;
const KIND_NINTENDO = 3;

// The page's bindings state. capture: { device, target, slot, since, held } while a wait is on.
const bind = {
  schema: null,
  layouts: null,
  device: 0,
  capture: null,
  taken: [],
  swallowed: '',
  note: '',
  bad: false,
  loading: false,
  holdLoad: false,
  watching: false,
};

// The controller kind of a gamepad identifier text; the first match wins, letter case ignored.
// This rule differs on purpose from the footer hints' rule in pad.js: the bindings name buttons as
// the game does, with its three kinds (Xbox tested first, Nintendo its own kind), while the hints
// only tell PlayStation marks from A B LB RB. Keep the two apart.
function padKind(id) {
  const text = String(id || '').toLowerCase();
  if (text.includes('xbox') || text.includes('045e')) return KIND_XBOX;
  if (/054c|playstation|dualsense|dualshock/.test(text) || text.startsWith('wireless controller')) {
    return KIND_PLAYSTATION;
  }
  if (/057e|nintendo|pro controller|joy-con/.test(text)) return KIND_NINTENDO;
  return KIND_XBOX;
}

// The connected controllers, first found first.
function connectedPads() {
  const pads = navigator.getGamepads ? navigator.getGamepads() : null;
  return pads ? Array.prototype.filter.call(pads, (pad) => pad && pad.connected !== false) : [];
}

// The kind of the first connected controller; Xbox when none is connected.
function connectedKind() {
  const pads = connectedPads();
  return pads.length ? padKind(pads[0].id) : KIND_XBOX;
}

// The words for an input of a device's layout: the key's label, or the controller input's label in
// the button style of kind; '' for none, '?' for a number that names nothing.
function inputWord(schema, device, input, kind) {
  if (!input) return '';
  if (device === 0) {
    const key = schema.keys.find((k) => k.vk === input);
    return key ? key.label : '?';
  }
  const pad = schema.pads.find((p) => p.id === input);
  if (!pad) return '?';
  if (kind === KIND_PLAYSTATION) return pad.labels[1];
  if (kind === KIND_NINTENDO) return pad.labels[2];
  return pad.labels[0];
}

// The key of a keyboard event's code, or null when the game does not use that key. The keypad's
// Enter is Enter: the game takes both as one key.
function keyOfCode(schema, code) {
  const wanted = code === 'NumpadEnter' ? 'Enter' : code;
  return schema.keys.find((k) => k.code === wanted) || null;
}

// The input a layout reads for a pressed controller input: with a shoulder swap on, its two inputs
// trade places, so the button pressed for a binding is the one the binding then reads.
function placeOf(schema, layout, input) {
  for (const swap of schema.swaps) {
    if (!(layout.swap_shoulders & swap.bit)) continue;
    if (input === swap.inputs[0]) return swap.inputs[1];
    if (input === swap.inputs[1]) return swap.inputs[0];
  }
  return input;
}

// The rows a device shows: all targets on the keyboard, the first `buttons` on a controller.
function bindingRows(schema, layout, device, kind) {
  const count = device === 0 ? schema.targets.length : schema.buttons;
  return schema.targets.slice(0, count).map((target, index) => {
    const pair = layout.inputs[index] || [0, 0];
    return {
      target: index,
      label: target.label,
      race: target.race || '',
      inputs: [pair[0], pair[1]],
      words: [inputWord(schema, device, pair[0], kind), inputWord(schema, device, pair[1], kind)],
    };
  });
}

// The standard-mapping buttons down on any connected controller: pressed, or a trigger past half.
function padButtonsDown() {
  const down = [];
  for (const pad of connectedPads()) {
    pad.buttons.forEach((button, index) => {
      if ((button.pressed || button.value > 0.5) && !down.includes(index)) down.push(index);
    });
  }
  return down.sort((a, b) => a - b);
}

// The controller input a wait takes: the first button, in index order, down now and not held when
// the wait began that is one of the controller inputs, placed as the layout reads it; 0 for none.
function newPadInput(schema, layout, down, held) {
  for (const index of down) {
    if (held.includes(index)) continue;
    const pad = schema.pads.find((p) => p.web === index);
    if (pad) return placeOf(schema, layout, pad.id);
  }
  return 0;
}

// True while a binding waits for an input, or while a button that answered one is still down;
// controller navigation stands still meanwhile.
function bindCapturing() {
  if (bind.taken.length) {
    const down = padButtonsDown();
    bind.taken = bind.taken.filter((index) => down.includes(index));
  }
  return bind.capture !== null || bind.taken.length > 0;
}

// ---- Sending edits

function deviceLabel(device) {
  return bind.schema ? bind.schema.devices[device].label : '';
}

// One change of a device's layout; the answer's layouts replace the page's, its message becomes the
// note (red when refused), and a change is confirmed in the footer.
async function sendEdit(device, change) {
  const edit = {
    edit: change.edit,
    target: change.target || 0,
    slot: change.slot || 0,
    input: change.input || 0,
    on: !!change.on,
  };
  try {
    const answer = await call('controls_edit', { device, edit, kind: connectedKind() });
    bind.layouts = answer.layouts;
    const message = answer.message ? nativeText(answer.message, answer.message_code) : '';
    bind.note = message;
    bind.bad = answer.outcome === 'refused';
    if (answer.outcome === 'changed') {
      const words = { device: deviceLabel(device), message };
      flash(message ? t('bind.savedMessage', words) : t('bind.saved', words));
    }
  } catch (error) {
    bind.note = errorText(error);
    bind.bad = true;
  }
  renderRows();
}

// The schema (once) and the layouts; the rows are drawn again when they arrive. A failure sets the
// note and is not retried by the drawing it causes (only by a later one).
async function loadBindings() {
  bind.loading = true;
  try {
    if (!bind.schema) bind.schema = await call('controls_schema');
    bind.layouts = (await call('controls_state')).layouts;
  } catch (error) {
    bind.note = errorText(error);
    bind.bad = true;
  } finally {
    bind.loading = false;
  }
  bind.holdLoad = !bind.layouts;
  renderRows();
  bind.holdLoad = false;
}

// Every layout back to its defaults, one device after another (the Reset tab on Controls).
async function resetBindings() {
  if (!bind.schema) bind.schema = await call('controls_schema');
  for (let device = 0; device < bind.schema.devices.length; device++) {
    const answer = await call('controls_edit', {
      device,
      edit: { edit: 'reset', target: 0, slot: 0, input: 0, on: false },
      kind: connectedKind(),
    });
    bind.layouts = answer.layouts;
  }
  bind.note = '';
  bind.bad = false;
}

// ---- Waiting for a key or a button

// Whether a wait still counts: the current one, on the Controls tab of the Settings page, on the
// device it began on, and not older than CAPTURE_MS.
function captureLive(wait) {
  if (wait !== bind.capture || wait.device !== bind.device || !bind.layouts) return false;
  if (performance.now() - wait.since > CAPTURE_MS) return false;
  if (document.body.getAttribute('data-page') !== 'settings') return false;
  const tab = state.tabs && state.tabs[state.tab];
  return !!tab && tab.id === 'controls';
}

function endCapture() {
  bind.capture = null;
  renderRows();
}

function startCapture(device, target, slot) {
  watchKeys();
  const wait = { device, target, slot, since: performance.now(), held: padButtonsDown() };
  bind.capture = wait;
  bind.note = '';
  bind.bad = false;
  renderRows();
  setTimeout(() => {
    if (bind.capture === wait) endCapture();
  }, CAPTURE_END_MS);
  requestAnimationFrame(() => pollCapture(wait));
}

// Once per display frame while the wait is on: it ends once no longer live; on a controller the
// first input newly pressed becomes the binding, and the buttons down then stay inert until let go.
function pollCapture(wait) {
  if (bind.capture !== wait) return;
  if (!captureLive(wait)) {
    endCapture();
    return;
  }
  if (wait.device > 0) {
    const down = padButtonsDown();
    wait.held = wait.held.filter((index) => down.includes(index));
    const input = newPadInput(bind.schema, bind.layouts[wait.device], down, wait.held);
    if (input) {
      bind.taken = down;
      bind.capture = null;
      sendEdit(wait.device, { edit: 'assign', target: wait.target, slot: wait.slot, input });
      return;
    }
  }
  requestAnimationFrame(() => pollCapture(wait));
}

function swallow(event) {
  event.preventDefault();
  event.stopImmediatePropagation();
}

// The key that answered or gave up a wait is let go without a click on whatever has the focus then.
function onCaptureKeyUp(event) {
  if (onCaptureModifierUp(event)) return;
  if (!bind.swallowed || event.code !== bind.swallowed) return;
  bind.swallowed = '';
  swallow(event);
}

// Keys that also start a combination (Shift+Tab): one binds only when let go with no other key.
const MODIFIER_KEYS = ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS'];

// A key pressed during a wait, seen before the page handles it. Tab (with Shift or not) gives the
// wait up and moves the focus as usual.
function onCaptureKey(event) {
  const wait = bind.capture;
  if (!wait) return;
  if (!captureLive(wait)) {
    endCapture();
    return;
  }
  if (event.key === 'Tab') {
    endCapture();
    return;
  }
  swallow(event);
  bind.swallowed = event.code;
  if (event.key === 'Escape' || event.code === 'Escape') {
    endCapture();
    return;
  }
  if (wait.device > 0 || event.repeat) return;
  if (MODIFIER_KEYS.includes(event.key)) {
    wait.modifier = event.code;
    return;
  }
  wait.modifier = '';
  bindKey(wait, event.code);
}

// A modifier let go with no other key pressed meanwhile is the binding.
function onCaptureModifierUp(event) {
  const wait = bind.capture;
  if (!wait || !wait.modifier || event.code !== wait.modifier) return false;
  wait.modifier = '';
  if (!captureLive(wait)) {
    endCapture();
    return true;
  }
  swallow(event);
  bind.swallowed = '';
  bindKey(wait, event.code);
  return true;
}

// The keyboard key of a wait: bound when the game uses it, else the wait stays and says why.
function bindKey(wait, code) {
  const key = keyOfCode(bind.schema, code);
  if (!key) {
    bind.note = t('bind.badKey');
    bind.bad = true;
    renderRows();
    return;
  }
  bind.capture = null;
  sendEdit(0, { edit: 'assign', target: wait.target, slot: wait.slot, input: key.vk });
}

// The game's own settings menu may have changed the layouts: they are read again at the next drawing.
function onBindingsGameExited() {
  bind.layouts = null;
  bind.capture = null;
  renderRows();
}

// Listens for keys during waits and for the game's exit, once, from the block's first drawing on.
function watchKeys() {
  if (bind.watching) return;
  bind.watching = true;
  window.addEventListener('keydown', onCaptureKey, true);
  window.addEventListener('keyup', onCaptureKeyUp, true);
  bridge.on('game-exited', onBindingsGameExited);
}

function waitingOn(target, slot) {
  const wait = bind.capture;
  return !!wait && wait.device === bind.device && wait.target === target && wait.slot === slot;
}

// A click starts a wait on the slot, or gives it up when it is the one waited for.
function pressSlot(target, slot) {
  if (waitingOn(target, slot)) endCapture();
  else startCapture(bind.device, target, slot);
}

// ---- The block's rows

// A row of the block; the class bind tells it from the Settings page's own rows.
function bindRow(kids, extra) {
  return el('div', { class: extra ? 'row bind ' + extra : 'row bind' }, kids);
}

function rowLabel(label, hint) {
  return el('div', { class: 'label' }, el('span', { class: 'name' }, label), hint ? el('span', { class: 'hint' }, hint) : null);
}

function chooseDevice(device) {
  bind.device = device;
  bind.note = '';
  bind.bad = false;
  bind.capture = null;
  renderRows();
}

function deviceRow() {
  const choices = bind.schema.devices.map((device, index) =>
    segmentButton('radio', index === bind.device, device.label, () => chooseDevice(index)),
  );
  const hint = t(bind.device === 0 ? 'bind.keysHint' : 'bind.padHint');
  return bindRow([
    rowLabel(t('bind.title'), hint),
    el('div', { class: 'control' }, el('div', { class: 'seg', role: 'radiogroup', 'aria-label': t('bind.title') }, choices)),
  ]);
}

// The note's row is always there under the device row (empty without a note), so a note that comes
// or goes never moves the slots under the pointer or the focus.
function noteRow() {
  return bindRow([el('div', { class: 'label' }, bind.note || '\u00a0')], bind.bad ? 'bind-note bad' : 'bind-note');
}

function slotButton(row, slot) {
  const waiting = waitingOn(row.target, slot);
  const word = row.words[slot];
  let text = word || '—';
  if (waiting) text = t(bind.device === 0 ? 'bind.pressKey' : 'bind.pressButton');
  // The label names what the slot shows, the wait's words included.
  const words = { button: row.label, input: waiting ? text : word || t('bind.none') };
  return el(
    'button',
    {
      type: 'button',
      class: 'slot' + (waiting ? ' waiting' : '') + (!word && !waiting ? ' empty' : ''),
      'data-place': row.target + '/' + slot,
      'aria-label': t(slot === 0 ? 'bind.slotMain' : 'bind.slotAlternate', words),
      onclick: () => pressSlot(row.target, slot),
      oncontextmenu: (event) => {
        event.preventDefault();
        sendEdit(bind.device, { edit: 'clear', target: row.target, slot });
      },
      // By keyboard alone: Delete or Backspace clears, the Menu key (Shift+F10) acts as a right-click.
      onkeydown: (event) => {
        if (bind.capture) return;
        const menu = event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);
        if (event.key !== 'Delete' && event.key !== 'Backspace' && !menu) return;
        event.preventDefault();
        sendEdit(bind.device, { edit: 'clear', target: row.target, slot });
      },
    },
    text,
  );
}

function clearButton(row) {
  const wait = bind.capture;
  return el(
    'button',
    {
      type: 'button',
      class: 'link bind-clear',
      onclick: () => {
        bind.capture = null;
        sendEdit(wait.device, { edit: 'clear', target: wait.target, slot: wait.slot });
      },
    },
    t('bind.clear'),
  );
}

function targetRow(row) {
  const waiting = waitingOn(row.target, 0) || waitingOn(row.target, 1);
  return bindRow([
    rowLabel(row.label, row.race),
    el('div', { class: 'control' }, waiting ? clearButton(row) : null, slotButton(row, 0), slotButton(row, 1)),
  ]);
}

function switchRow(label, hint, on, change) {
  return bindRow([
    rowLabel(t(label), hint ? t(hint) : null),
    el('div', { class: 'control' }, switchButton({ label }, false, on, () => sendEdit(bind.device, change(!on)))),
  ]);
}

// A controller's stick and shoulder options: each switch sends the opposite of what it shows.
function optionRows(layout) {
  const rows = [switchRow('bind.swapSticks', null, layout.swap_sticks, (on) => ({ edit: 'swap', on }))];
  for (const swap of SHOULDERS) {
    const on = (layout.swap_shoulders & swap.bit) !== 0;
    rows.push(switchRow(swap.label, swap.hint, on, (value) => ({ edit: 'shoulders', input: swap.bit, on: value })));
  }
  for (const axis of INVERTS) {
    const on = (layout.invert & axis.bit) !== 0;
    rows.push(switchRow(axis.label, null, on, (value) => ({ edit: 'invert', input: axis.bit, on: value })));
  }
  return rows;
}

function resetRow() {
  const device = bind.device;
  return bindRow([
    el('div', { class: 'label' }, el('span', { class: 'hint' }, t('bind.howTo'))),
    el(
      'div',
      { class: 'control' },
      el(
        'button',
        { type: 'button', class: 'btn', onclick: () => sendEdit(device, { edit: 'reset' }) },
        icon('i-undo'),
        el('span', null, t('bind.reset', { device: deviceLabel(device) })),
      ),
    ),
  ]);
}

// The bindings block's rows for the Settings page's row drawing. While the layouts are not loaded it
// shows only the note (a loading failure) and loads them.
function bindingsBlock() {
  watchKeys();
  if (!bind.layouts) {
    if (!bind.loading && !bind.holdLoad) loadBindings();
    return bind.note ? [noteRow()] : [];
  }
  const layout = bind.layouts[bind.device];
  const rows = [deviceRow()];
  rows.push(noteRow());
  for (const row of bindingRows(bind.schema, layout, bind.device, connectedKind())) rows.push(targetRow(row));
  if (bind.device > 0) rows.push(...optionRows(layout));
  rows.push(resetRow());
  return rows;
}

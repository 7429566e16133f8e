// Controller navigation: the focus, the pages and the tabs driven by a game controller. Reads every
// connected controller (standard mapping) once per display frame while any is connected.

// A held direction repeats first after REPEAT_AFTER ms, then every REPEAT_EVERY ms.
const REPEAT_AFTER = 380;
const REPEAT_EVERY = 110;
// How far the left stick must lean to count as the d-pad.
const STICK = 0.55;

// Standard-mapping button indices.
const PAD_A = 0;
const PAD_B = 1;
const PAD_LB = 4;
const PAD_RB = 5;
const PAD_START = 9;
const PAD_UP = 12;
const PAD_DOWN = 13;
const PAD_LEFT = 14;
const PAD_RIGHT = 15;

// What each button does, and whether it repeats while held. Other buttons do nothing.
const PAD_ACTIONS = {
  [PAD_A]: { run: padPress },
  [PAD_B]: { run: padBack },
  [PAD_LB]: { run: () => padTab(-1) },
  [PAD_RB]: { run: () => padTab(1) },
  [PAD_START]: { run: padStart },
  [PAD_UP]: { run: () => padMove(0, -1), repeats: true },
  [PAD_DOWN]: { run: () => padMove(0, 1), repeats: true },
  [PAD_LEFT]: { run: () => padMove(-1, 0), repeats: true },
  [PAD_RIGHT]: { run: () => padMove(1, 0), repeats: true },
};

// The footer hints' words, A B LB RB, for PlayStation controllers and for every other one.
// This rule differs on purpose from padKind in controls.js, which names the bindings' buttons as the
// game does (three kinds, Xbox first): the hints know only PlayStation marks and the rest.
const PAD_HINTS = ['pad-a', 'pad-b', 'pad-lb', 'pad-rb'];
const SONY_WORDS = ['\u2715', '\u25cb', 'L1', 'R1'];
const OTHER_WORDS = ['A', 'B', 'LB', 'RB'];
const SONY_IDS = ['054c', 'playstation', 'dualsense', 'dualshock', 'wireless controller'];

// Moving up or down into another of these areas costs this much more than any distance on screen.
const AREA_PENALTY = 10000;
// Candidates whose centre is no further than this along the move are beside, not ahead.
const MOVE_SKIP = 4;

// The polling loop's frame request (0 while stopped), and each button or direction held down with
// the time of its next repeat (Infinity: inert until let go).
const padNav = { frame: 0, held: new Map() };

function padList() {
  if (typeof navigator.getGamepads !== 'function') return [];
  return Array.from(navigator.getGamepads() || []).filter((pad) => pad && pad.connected);
}

function padStartPolling() {
  if (!padNav.frame && padList().length) padNav.frame = requestAnimationFrame(padPoll);
}

// Whether the Controls tab's stick picture is on screen: then the left stick is the picture's.
function stickShown() {
  const canvas = document.querySelector('canvas.sticks');
  return !!canvas && canvas.getClientRects().length > 0;
}

// The buttons down on all controllers, with the left stick leaning past STICK as the d-pad.
function padDown(pads) {
  const down = new Set();
  let leans = null;
  for (const pad of pads) {
    pad.buttons.forEach((button, index) => {
      if (button && button.pressed) down.add(index);
    });
    const x = pad.axes[0] || 0;
    const y = pad.axes[1] || 0;
    if (Math.abs(x) > STICK || Math.abs(y) > STICK) {
      if (leans === null) leans = !stickShown();
      if (!leans) continue;
      if (x < -STICK) down.add(PAD_LEFT);
      if (x > STICK) down.add(PAD_RIGHT);
      if (y < -STICK) down.add(PAD_UP);
      if (y > STICK) down.add(PAD_DOWN);
    }
  }
  return down;
}

// Whether a press may act now: the page has started, the window has the input focus, and no binding
// waits for a button or still has the one that answered it down.
function padMayAct() {
  if (!vktBoot.started || vktBoot.stopped || !document.hasFocus()) return false;
  return !bindCapturing();
}

function padPoll(now) {
  padNav.frame = 0;
  const pads = padList();
  if (!pads.length) {
    padNav.held.clear();
    return;
  }
  padNav.frame = requestAnimationFrame(padPoll);
  const down = padDown(pads);
  for (const index of Array.from(padNav.held.keys())) {
    if (!down.has(index)) padNav.held.delete(index);
  }
  // A press made while nothing may act (for a binding, or for the game in front) stays inert until
  // it is let go, so it does not act when the wait ends or the launcher comes back.
  if (!padMayAct()) {
    for (const index of down) padNav.held.set(index, Infinity);
    return;
  }
  for (const index of down) {
    const action = PAD_ACTIONS[index];
    if (!action) continue;
    const due = padNav.held.get(index);
    if (due === undefined) {
      padNav.held.set(index, action.repeats ? now + REPEAT_AFTER : Infinity);
    } else if (now >= due) {
      padNav.held.set(index, now + REPEAT_EVERY);
    } else {
      continue;
    }
    padShow(pads[0]);
    action.run();
  }
}

// The first controller action after a pointer press shows the focus outline and the hints, worded
// for the first connected controller.
function padShow(pad) {
  const root = document.documentElement;
  if (!root.classList.contains('pad')) labelHints(pad);
  root.classList.add('kbd', 'pad');
}

function labelHints(pad) {
  const id = String(pad.id || '').toLowerCase();
  const sony = SONY_IDS.some((part) => id.indexOf(part) !== -1);
  const words = sony ? SONY_WORDS : OTHER_WORDS;
  PAD_HINTS.forEach((hint, index) => {
    const node = $(hint);
    node.textContent = words[index];
    node.classList.toggle('sony', sony);
  });
}

// ---- Focus

// Enabled buttons and lists, shown text fields and elements with tab index 0, outside the title bar
// and hidden elements, with a size on screen; in document order.
function focusables() {
  const found = document.querySelectorAll('button, select, input, [tabindex="0"]');
  return Array.from(found).filter(isFocusable);
}

function isFocusable(node) {
  if (node.disabled || node.type === 'hidden' || node.tabIndex < 0) return false;
  if (node.closest('[hidden], .titlebar')) return false;
  const box = node.getBoundingClientRect();
  return box.width > 0 && box.height > 0;
}

// The focused control, or null when the focus is on nothing the player can reach.
function focusedControl() {
  const node = document.activeElement;
  if (!node || node === document.body || node === document.documentElement) return null;
  return isFocusable(node) ? node : null;
}

function focusPrimary() {
  $('primary').focus();
}

function isTextField(node) {
  return node.tagName === 'INPUT' && !/^(button|checkbox|radio|range|color|file|submit|reset|image)$/.test(node.type);
}

function padMove(dx, dy) {
  const from = focusedControl();
  if (!from) {
    focusPrimary();
    return;
  }
  const target = (dy && settingsMove(from, dy)) || nearest(from, dx, dy);
  if (target) target.focus();
}

// ---- Settings rows

function onSettings() {
  return document.body.getAttribute('data-page') === 'settings';
}

// The tab strip and the rows box's rows a player can stop on: not greyed, not the stick picture, not
// the bindings note.
function settingsRows() {
  const rows = Array.from($('rows').querySelectorAll('.row')).filter(
    (row) => !row.classList.contains('off') && !row.classList.contains('sticks') && !row.classList.contains('bind-note'),
  );
  return [$('tabs')].concat(rows);
}

// The control a row is entered on: the current tab; in a row its chosen segment, else its first
// control (the control column before a link in the hint).
function rowControl(row) {
  if (row.id === 'tabs') return currentTabButton();
  const chosen = row.querySelector('.seg .on');
  if (chosen && isFocusable(chosen)) return chosen;
  const control = row.querySelector('.control');
  const inControl = control ? focusables().filter((node) => control.contains(node)) : [];
  if (inControl.length) return inControl[0];
  return focusables().filter((node) => row.contains(node))[0] || null;
}

function currentTabButton() {
  const tab = $('tabs').querySelector('button.on');
  return tab && isFocusable(tab) ? tab : null;
}

// Up and down on the Settings page go row by row; null when this move is not a row move.
function settingsMove(from, dy) {
  if (!onSettings()) return null;
  if (from === $('reset-tab')) return dy > 0 ? currentTabButton() : null;
  const rows = settingsRows();
  const at = rows.findIndex((row) => row.contains(from));
  if (at < 0) return null;
  for (let next = at + dy; next >= 0 && next < rows.length; next += dy) {
    const control = rowControl(rows[next]);
    if (control) return control;
  }
  if (dy > 0) return isFocusable($('primary')) ? $('primary') : null;
  return isFocusable($('reset-tab')) ? $('reset-tab') : null;
}

// ---- The nearest control

const AREAS = ['.rail', '.main', '.foot'];

function areaOf(node) {
  return AREAS.findIndex((selector) => node.closest(selector));
}

// The nearest focusable control in the direction: the distance between the centres along the move,
// plus three times the sideways gap between the boxes, plus the area penalty for up and down.
function nearest(from, dx, dy) {
  const a = from.getBoundingClientRect();
  const area = areaOf(from);
  let best = null;
  let bestScore = Infinity;
  for (const node of focusables()) {
    if (node === from) continue;
    const b = node.getBoundingClientRect();
    const along = dx
      ? (b.left + b.width / 2 - (a.left + a.width / 2)) * dx
      : (b.top + b.height / 2 - (a.top + a.height / 2)) * dy;
    if (along <= MOVE_SKIP) continue;
    const gap = dx ? Math.max(0, b.top - a.bottom, a.top - b.bottom) : Math.max(0, b.left - a.right, a.left - b.right);
    const score = along + 3 * gap + (dy && areaOf(node) !== area ? AREA_PENALTY : 0);
    if (score < bestScore) {
      best = node;
      bestScore = score;
    }
  }
  return best;
}

// ---- Buttons

// A: a list steps to its next entry as if the player chose it; a text field is left alone; anything
// else is clicked. A control that vanished hands the focus to the primary button.
function padPress() {
  const node = focusedControl();
  if (!node) {
    focusPrimary();
    return;
  }
  if (node.tagName === 'SELECT') stepList(node);
  else if (!isTextField(node)) node.click();
  if (!focusedControl()) focusPrimary();
}

function stepList(list) {
  if (!list.options.length) return;
  list.selectedIndex = (list.selectedIndex + 1) % list.options.length;
  list.dispatchEvent(new Event('input', { bubbles: true }));
  list.dispatchEvent(new Event('change', { bubbles: true }));
}

// B: leaves a text field (its change is saved as on any blur), else back to the Play page.
function padBack() {
  const node = document.activeElement;
  if (node && isTextField(node)) {
    const holder = node.parentNode && node.parentNode.closest ? node.parentNode.closest('[tabindex]') : null;
    if (holder) holder.focus();
    else node.blur();
    return;
  }
  show('play');
  focusPrimary();
}

// LB and RB: the previous or next shown tab, wrapping around, on the Settings page only.
function padTab(step) {
  const count = (state.tabs || []).length;
  if (!onSettings() || !count) return;
  state.tab = (state.tab + step + count) % count;
  renderTabs();
  renderRows();
  const tab = currentTabButton();
  if (tab) tab.focus();
}

function padStart() {
  const primary = $('primary');
  if (!primary.disabled) primary.click();
}

// ---- Listening

// A mouse or touch press hides the focus outline and the hints until the next controller action.
function padHide() {
  document.documentElement.classList.remove('pad', 'kbd');
}

document.addEventListener('pointerdown', padHide, true);
document.addEventListener('mousedown', padHide, true);
document.addEventListener('touchstart', padHide, { capture: true, passive: true });
window.addEventListener('gamepadconnected', padStartPolling);
padStartPolling();

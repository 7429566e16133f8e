// The Controls tab's live picture of the controller's sticks and the dead zone: what the game makes
// of a stick reading with the chosen dead zone. While a controller is connected it is read once per
// display frame and the picture drawn when something it shows changed; without one the page rests.

const STICK_FIRST_POS = 178;
const STICK_FIRST_NEG = 76;
const STICK_SIZE = 116;
const STICK_LABEL_MAX = 130;

// The picture's geometry in CSS pixels: two boxes side by side, captions under them.
const STICK_GAP = 28;
const STICK_TOP = 4;
const STICK_CORNER = 8;
const STICK_REACH = STICK_SIZE / 2 - 7;
const STICK_WIDTH = 2 * STICK_SIZE + STICK_GAP;
const STICK_HEIGHT = 146;
const STICK_HEIGHT_TWO_LINES = 160;
const STICK_LINE = 13;
const STICK_BASELINE = STICK_SIZE + 20;
const STICK_FONT_SIZE = 11.5;
const STICK_FONT_MIN = 8;

const STICK_COLORS = {
  box: '#130e25',
  band: 'rgba(240, 124, 58, .16)',
  cross: 'rgba(188, 174, 212, .22)',
  caption: '#9d8fb8',
  ring: '#bcaed4',
  dot: '#f07c3a',
  idle: '#9d8fb8',
};

// The game's steering curve slopes, as the single-precision values it computes with.
const CURVE_UP = Math.fround(32 / 15);
const CURVE_DOWN = Math.fround(-32 / 31);

// The dead zone of the setting stick_dead_zone: a percentage (at most 95), or -1 for the game's own.
function deadZoneOf(value) {
  if (typeof value === 'number') return value >= 0 ? Math.min(Math.floor(value), 95) : -1;
  const text = String(value === undefined || value === null ? '' : value);
  if (!/^[0-9]/.test(text)) return -1;
  return Math.min(parseInt(text, 10), 95);
}

// The byte the game reads for a signed 16-bit axis value, with a dead zone (-1: the game's own).
function stickByte(value, zone) {
  if (zone < 0) return Math.min(255, Math.max(0, (value >> 8) + 128));
  const magnitude = Math.min(value >= 0 ? value : -(value + 1), 32767);
  const edge = Math.trunc((zone * 32767) / 100);
  if (magnitude <= edge) return 128;
  const span = 32767 - edge;
  const past = magnitude - edge;
  const half = Math.trunc(span / 2);
  if (value > 0) return STICK_FIRST_POS + Math.trunc(((255 - STICK_FIRST_POS) * past + half) / span);
  return STICK_FIRST_NEG - Math.trunc((STICK_FIRST_NEG * past + half) / span);
}

// The game's steering value (-127 to 127) for a byte, in single precision as the game computes it.
function stickSteer(b) {
  let steer = 0;
  if (b >= 226) steer = Math.min(Math.trunc(Math.fround(Math.fround((b - 225) * CURVE_UP) + 64)), 127);
  else if (b >= 163) steer = Math.min(b - 162, 64);
  else if (b < 30) steer = Math.max(Math.trunc(Math.fround(Math.fround(b * CURVE_UP) - 127)), -127);
  else if (b < 92) steer = Math.max(Math.trunc(Math.fround((92 - b) * CURVE_DOWN)), -64);
  return Math.abs(steer) <= 1 ? 0 : steer;
}

// What the rider gets from a byte: -1 to 1, 0 for no effect. A squared value of 1 is a digital press.
function stickEffect(b) {
  const steer = stickSteer(b);
  const magnitude = Math.abs(steer);
  const squared = magnitude === 127 ? 127 : Math.trunc((magnitude * magnitude) / 127);
  if (squared === 0) return 0;
  const effect = squared === 1 ? 1 : squared / 128;
  return steer < 0 ? -effect : effect;
}

// The signed 16-bit reading of a gamepad axis value in -1 to 1.
function axisReading(axis) {
  const a = Math.max(-1, Math.min(1, axis || 0));
  return a >= 0 ? Math.round(a * 32767) : Math.round(a * 32768);
}

// The half-width of the band without effect, as a fraction of full travel in steps of 1/200:
// the last step before the first reading, either way, that the rider feels.
function deadBand(zone) {
  for (let i = 0; i <= 200; i++) {
    const up = stickEffect(stickByte(axisReading(i / 200), zone));
    const down = stickEffect(stickByte(axisReading(-i / 200), zone));
    if (up !== 0 || down !== 0) return Math.max(0, i - 1) / 200;
  }
  return 1;
}

function stickFont(size) {
  return '600 ' + size + 'px Archivo, sans-serif';
}

// A caption's lines, each { text, size, font, width }: one line when it fits, else split after its first
// colon; a line still too wide shrinks in half-pixel steps, no smaller than 8 px.
// width(text, font) measures a text.
function captionLines(caption, width) {
  let texts = [caption];
  if (width(caption, stickFont(STICK_FONT_SIZE)) > STICK_LABEL_MAX) {
    const colon = caption.search(/[:\uff1a]/);
    if (colon >= 0) texts = [caption.slice(0, colon + 1), caption.slice(colon + 1).trim()];
  }
  return texts.map((text) => {
    let size = STICK_FONT_SIZE;
    while (size > STICK_FONT_MIN && width(text, stickFont(size)) > STICK_LABEL_MAX) size -= 0.5;
    return { text, size, font: stickFont(size), width: width(text, stickFont(size)) };
  });
}

// Both captions laid out with a scratch canvas: { left, right, height } in CSS pixels.
function stickCaptions() {
  const scratch = document.createElement('canvas').getContext('2d');
  const width = (text, font) => {
    scratch.font = font;
    return scratch.measureText(text).width;
  };
  const left = captionLines(t('stick.left'), width);
  const right = captionLines(t('stick.right'), width);
  const twoLines = left.length > 1 || right.length > 1;
  return { left, right, height: twoLines ? STICK_HEIGHT_TWO_LINES : STICK_HEIGHT };
}

// A rounded square path, corners drawn with arcs (older webviews have no rounded-rectangle call).
function stickBoxPath(ctx, x, y) {
  const s = STICK_SIZE;
  const r = STICK_CORNER;
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + s, y, x + s, y + s, r);
  ctx.arcTo(x + s, y + s, x, y + s, r);
  ctx.arcTo(x, y + s, x, y, r);
  ctx.arcTo(x, y, x + s, y, r);
  ctx.closePath();
}

// One stick's still parts: its box, the band without effect, the cross and the caption.
function drawStickBox(ctx, x, lines, band) {
  const cx = x + STICK_SIZE / 2;
  const cy = STICK_TOP + STICK_SIZE / 2;
  const half = band * STICK_REACH;

  stickBoxPath(ctx, x, STICK_TOP);
  ctx.fillStyle = STICK_COLORS.box;
  ctx.fill();
  ctx.save();
  ctx.clip();
  ctx.beginPath();
  ctx.rect(cx - half, STICK_TOP, 2 * half, STICK_SIZE);
  ctx.rect(x, cy - half, STICK_SIZE, 2 * half);
  ctx.fillStyle = STICK_COLORS.band;
  ctx.fill();
  ctx.restore();

  ctx.fillStyle = STICK_COLORS.cross;
  ctx.fillRect(cx - 0.5, STICK_TOP, 1, STICK_SIZE);
  ctx.fillRect(x, cy - 0.5, STICK_SIZE, 1);

  ctx.fillStyle = STICK_COLORS.caption;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
  for (let i = 0; i < lines.length; i++) {
    // A caption wider than its box stays whole: it is moved in from the picture's edge.
    const half = lines[i].width / 2 + 1;
    ctx.font = lines[i].font;
    ctx.fillText(lines[i].text, Math.min(Math.max(cx, half), STICK_WIDTH - half), STICK_BASELINE + i * STICK_LINE);
  }
}

// One stick's ring where the stick is and dot where the rider's steering is.
function drawStickPad(ctx, x, zone, pad, axisX, axisY) {
  const cx = x + STICK_SIZE / 2;
  const cy = STICK_TOP + STICK_SIZE / 2;
  const ax = Math.max(-1, Math.min(1, pad.axes[axisX] || 0));
  const ay = Math.max(-1, Math.min(1, pad.axes[axisY] || 0));
  const ex = stickEffect(stickByte(axisReading(ax), zone));
  const ey = stickEffect(stickByte(axisReading(ay), zone));

  ctx.beginPath();
  ctx.arc(cx + ax * STICK_REACH, cy + ay * STICK_REACH, 6, 0, 2 * Math.PI);
  ctx.lineWidth = 2;
  ctx.strokeStyle = STICK_COLORS.ring;
  ctx.stroke();

  ctx.beginPath();
  ctx.arc(cx + ex * STICK_REACH, cy + ey * STICK_REACH, 4.5, 0, 2 * Math.PI);
  ctx.fillStyle = ex !== 0 || ey !== 0 ? STICK_COLORS.dot : STICK_COLORS.idle;
  ctx.fill();
}

// The first connected controller, or null.
function firstPad() {
  const pads = navigator.getGamepads ? navigator.getGamepads() : null;
  if (!pads) return null;
  for (let i = 0; i < pads.length; i++) {
    if (pads[i] && pads[i].connected !== false) return pads[i];
  }
  return null;
}

// Sizes the canvas and its backdrop in device pixels for the CSS size; the drawing is scaled to match.
function sizeStickCanvas(loop, ratio) {
  const height = loop.captions.height;
  loop.ratio = ratio;
  for (const canvas of [loop.canvas, loop.backdrop.canvas]) {
    canvas.width = Math.round(STICK_WIDTH * ratio);
    canvas.height = Math.round(height * ratio);
  }
  loop.canvas.style.width = STICK_WIDTH + 'px';
  loop.canvas.style.height = height + 'px';
  loop.stale = true;
}

// The parts that change only with the dead zone, the captions or the pixel ratio, drawn once into a
// canvas of their own that each frame copies.
function drawStickBackdrop(loop) {
  const ctx = loop.backdrop;
  ctx.setTransform(loop.ratio, 0, 0, loop.ratio, 0, 0);
  ctx.clearRect(0, 0, STICK_WIDTH, loop.captions.height);
  drawStickBox(ctx, 0, loop.captions.left, loop.band);
  drawStickBox(ctx, STICK_SIZE + STICK_GAP, loop.captions.right, loop.band);
  loop.stale = false;
}

// The axes the picture shows: the left stick's x and y, the right stick's.
const STICK_AXES = [0, 1, 2, 3];

// Takes the controller's axes into loop.axes; true when any differs from what was drawn.
function stickAxesMoved(loop, pad) {
  let moved = false;
  for (const i of STICK_AXES) {
    const value = pad ? pad.axes[i] || 0 : 0;
    if (value !== loop.axes[i]) moved = true;
    loop.axes[i] = value;
  }
  return moved;
}

// One frame: everything the picture shows, from the controller and the dead zone as they are now,
// drawn only when any of it changed (the size, the dead zone, the controller or its sticks).
function drawSticks(loop) {
  const ratio = window.devicePixelRatio || 1;
  if (ratio !== loop.ratio) sizeStickCanvas(loop, ratio);
  const setting = loop.getDeadZone();
  if (setting !== loop.setting) {
    loop.setting = setting;
    loop.zone = deadZoneOf(setting);
    loop.band = deadBand(loop.zone);
    loop.stale = true;
  }
  let changed = loop.stale;
  if (loop.stale) drawStickBackdrop(loop);
  const pad = firstPad();
  const connected = pad !== null;
  if (connected !== loop.connected) {
    loop.connected = connected;
    loop.note.textContent = t(connected ? 'stick.live' : 'stick.none');
    changed = true;
  }
  if (stickAxesMoved(loop, pad)) changed = true;
  if (!changed) return;

  const ctx = loop.ctx;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, loop.canvas.width, loop.canvas.height);
  ctx.drawImage(loop.backdrop.canvas, 0, 0);
  if (!pad) return;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  drawStickPad(ctx, 0, loop.zone, pad, 0, 1);
  drawStickPad(ctx, STICK_SIZE + STICK_GAP, loop.zone, pad, 2, 3);
}

// The picture loop in progress; drawing a new picture cancels it.
let stickLoop = null;

function stopSticks() {
  if (!stickLoop) return;
  cancelAnimationFrame(stickLoop.frame);
  stickLoop = null;
}

// Runs once per display frame while a controller is connected (or the canvas is not on the page
// yet), until the canvas leaves the page or a newer picture replaces it. Without a controller the
// loop rests until one connects, one leaves or the window's size changes (wakeSticks).
function stickFrame() {
  const loop = stickLoop;
  if (!loop) return;
  loop.frame = 0;
  if (loop.canvas.isConnected) loop.shown = true;
  else if (loop.shown) {
    stickLoop = null;
    return;
  }
  drawSticks(loop);
  if (loop.connected || !loop.shown) loop.frame = requestAnimationFrame(stickFrame);
}

// Draws the resting picture again at the next display frame, polling on while a controller is there.
function wakeSticks() {
  const loop = stickLoop;
  if (loop && !loop.frame) loop.frame = requestAnimationFrame(stickFrame);
}

// The picture is drawn in device pixels: a change of the pixel ratio (a zoom, another screen) redraws it.
function watchPixelRatio() {
  if (!window.matchMedia) return;
  const query = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
  const changed = () => {
    query.removeListener(changed);
    wakeSticks();
    watchPixelRatio();
  };
  query.addListener(changed);
}

// What wakes a resting picture, listened for from the first picture on.
let stickWatching = false;

function watchSticks() {
  if (stickWatching) return;
  stickWatching = true;
  window.addEventListener('gamepadconnected', wakeSticks);
  window.addEventListener('gamepaddisconnected', wakeSticks);
  // A browser's zoom changes the ratio together with the window's size in CSS pixels.
  window.addEventListener('resize', wakeSticks);
  watchPixelRatio();
}

// The sticks row's insides: the note on the left, the picture on the right. getDeadZone() gives the
// setting stick_dead_zone as it is now (its text, or a percentage).
function stickIndicator(getDeadZone) {
  stopSticks();
  watchSticks();
  const note = el('span', { class: 'hint' });
  const canvas = el('canvas', { class: 'sticks', 'aria-hidden': 'true' });
  const loop = {
    canvas,
    ctx: canvas.getContext('2d'),
    backdrop: document.createElement('canvas').getContext('2d'),
    stale: true,
    note,
    getDeadZone,
    captions: stickCaptions(),
    ratio: 0,
    setting: undefined,
    zone: -1,
    band: 0,
    connected: null,
    axes: [0, 0, 0, 0],
    shown: false,
    frame: 0,
  };
  stickLoop = loop;
  // Captions measured before the font arrived are measured again once it has.
  if (document.fonts && document.fonts.status !== 'loaded') {
    document.fonts.ready.then(() => {
      loop.captions = stickCaptions();
      loop.ratio = 0;
      if (stickLoop === loop) wakeSticks();
    });
  }
  drawSticks(loop);
  loop.frame = requestAnimationFrame(stickFrame);
  const parts = document.createDocumentFragment();
  parts.appendChild(el('div', { class: 'label' }, note));
  parts.appendChild(el('div', { class: 'control' }, canvas));
  return parts;
}

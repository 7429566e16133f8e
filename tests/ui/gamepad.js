// Simulated game controllers for page tests: navigator.getGamepads answers from controllers the test
// connects, presses and tilts between display frames, gamepadconnected and gamepaddisconnected are
// dispatched as a browser would, and the page's display frames, its frame requests and every focus
// change (with the frame's time) are recorded for the test to read. Installed before the page's
// scripts (openWithPads) or into a page already started (gamepads).
'use strict';

const { openPlay } = require('./helpers');

// Controller identifiers as Chromium reports them.
const XBOX = 'Xbox 360 Controller (XInput STANDARD GAMEPAD)';
const DUALSENSE = 'DualSense Wireless Controller (STANDARD GAMEPAD Vendor: 054c Product: 0ce6)';

// Runs in the page, before its scripts or later (once). `initial`: identifiers of controllers
// connected at once, without an event.
function pageGamepads(initial) {
  if (window.__gamepads) return;
  const slots = [null, null, null, null];
  const raf = window.requestAnimationFrame.bind(window);
  const sim = { slots, requests: 0, frames: 0, now: 0, times: [], moves: [], waiters: [] };
  window.__gamepads = sim;

  function make(id, index) {
    const buttons = [];
    for (let i = 0; i < 17; i++) buttons.push({ pressed: false, touched: false, value: 0 });
    return { id, index, connected: true, mapping: 'standard', timestamp: 0, axes: [0, 0, 0, 0], buttons };
  }
  function dispatch(type, pad) {
    const event = new Event(type);
    Object.defineProperty(event, 'gamepad', { value: pad });
    window.dispatchEvent(event);
  }
  navigator.getGamepads = () => slots.slice();
  sim.connect = (id, quiet) => {
    const index = slots.indexOf(null);
    slots[index] = make(id, index);
    if (!quiet) dispatch('gamepadconnected', slots[index]);
    return index;
  };
  sim.disconnect = (index) => {
    const pad = slots[index];
    slots[index] = null;
    pad.connected = false;
    dispatch('gamepaddisconnected', pad);
  };
  // buttons: { index: value } (true or 1 presses, false or 0 lets go, a fraction is a trigger part
  // way); axes: [x, y, ...] or { index: value }, or null.
  sim.set = (index, buttons, axes) => {
    const pad = slots[index];
    for (const key of Object.keys(buttons || {})) {
      const value = Number(buttons[key]);
      pad.buttons[key] = { pressed: value > 0.5, touched: value > 0, value };
    }
    for (const [axis, value] of Object.entries(axes || {})) pad.axes[axis] = value;
    pad.timestamp = performance.now();
  };
  // Every frame request the page makes is counted; the recorder's own frames are not.
  window.requestAnimationFrame = (callback) => {
    sim.requests += 1;
    return raf(callback);
  };
  // Registered before any script of the page, so it runs first in every frame: sim.now is the
  // frame's time while the page's own frame callbacks run.
  raf(function tick(now) {
    sim.now = now;
    sim.frames += 1;
    sim.times.push(now);
    sim.at = sim.at.filter((change) => {
      if (sim.frames < change.until) return true;
      change.run();
      return false;
    });
    sim.waiters = sim.waiters.filter((waiter) => {
      if (sim.frames < waiter.until) return true;
      waiter.resolve();
      return false;
    });
    raf(tick);
  });
  // Changes made at the start of a frame, so that the page's poll sees them for whole frames.
  sim.at = [];
  sim.later = (frames, run) => sim.at.push({ until: sim.frames + frames, run });
  // Sets buttons and axes for `frames` frames from the next one, then lets them go; resolves two
  // frames after that.
  sim.tap = (index, buttons, axes, frames) =>
    new Promise((resolve) => {
      const off = {};
      for (const key of Object.keys(buttons || {})) off[key] = false;
      sim.later(1, () => sim.set(index, buttons, axes));
      sim.later(1 + frames, () => sim.set(index, off, axes ? axes.map(() => 0) : null));
      sim.later(3 + frames, resolve);
    });
  sim.waitFrames = (count) => new Promise((resolve) => sim.waiters.push({ until: sim.frames + count, resolve }));
  window.__padName = (node) => {
    if (!node || node === document.body) return null;
    if (node.id) return node.id;
    if (node.getAttribute('data-tab')) return 'tab:' + node.getAttribute('data-tab');
    if (node.getAttribute('data-page')) return 'nav:' + node.getAttribute('data-page');
    return node.textContent.trim() || node.tagName.toLowerCase();
  };
  document.addEventListener('focusin', (event) => {
    sim.moves.push({ t: sim.now, frame: sim.frames, name: window.__padName(event.target) });
  });
  for (const id of initial) sim.connect(id, true);
}

// One simulated controller in the page.
class Pad {
  constructor(h, index) {
    this.h = h;
    this.index = index;
  }

  // Sets buttons ({ 13: true }) and axes, then lets `frames` display frames pass.
  async set(buttons, axes, frames = 2) {
    await this.h.page.evaluate(([i, b, a]) => window.__gamepads.set(i, b, a), [this.index, buttons, axes || null]);
    await waitFrames(this.h, frames);
  }

  press(button, frames) {
    return this.set({ [button]: true }, null, frames);
  }

  release(button, frames) {
    return this.set({ [button]: false }, null, frames);
  }

  // Presses a button for exactly three display frames and lets it go.
  async tap(button) {
    await this.h.page.evaluate(([i, b]) => window.__gamepads.tap(i, { [b]: true }, null, 3), [this.index, button]);
  }

  // Leans the left stick for exactly three display frames and lets it go back.
  async lean(x, y) {
    await this.h.page.evaluate(([i, a]) => window.__gamepads.tap(i, null, a, 3), [this.index, [x, y]]);
  }

  tilt(x, y, frames) {
    return this.set(null, [x, y], frames);
  }

  async disconnect() {
    await this.h.page.evaluate((i) => window.__gamepads.disconnect(i), this.index);
  }
}

async function waitFrames(h, count) {
  await h.page.evaluate((n) => window.__gamepads.waitFrames(n), count);
}

// Connects a controller (dispatching gamepadconnected) and answers its Pad.
async function connect(h, id = XBOX) {
  const index = await h.page.evaluate((name) => window.__gamepads.connect(name), id);
  return new Pad(h, index);
}

// The controller connected at load (options.pads of openWithPads), by its slot.
function padAt(h, index = 0) {
  return new Pad(h, index);
}

// Opens the page with simulated controllers on a game folder with the stand-in game and `settings`
// saved to vkt.ini before it loads. options.pads: identifiers connected at load.
async function openWithPads(options = {}) {
  return openPlay({ ...options, init: (harness) => harness.page.addInitScript(pageGamepads, options.pads || []) });
}

// The simulated controllers of a page that has started, installed on first use.
function gamepads(h) {
  const ready = () => h.page.evaluate(pageGamepads, []);
  return {
    ready,
    // Connects a controller (dispatching gamepadconnected) and answers its slot.
    async connect(id) {
      await ready();
      return h.page.evaluate((name) => window.__gamepads.connect(name), id);
    },
    disconnect: (index = 0) => h.page.evaluate((i) => window.__gamepads.disconnect(i), index),
    set: (index, buttons, axes) => h.page.evaluate(([i, b, a]) => window.__gamepads.set(i, b, a), [index, buttons, axes || null]),
    // Lets the page's frame callbacks see the controllers as they are now (needs no simulation).
    frames: (count = 2) =>
      h.page.evaluate(
        (n) =>
          new Promise((resolve) => {
            const step = (left) => (left ? requestAnimationFrame(() => step(left - 1)) : resolve());
            step(n);
          }),
        count,
      ),
  };
}

// The focus changes so far: { t, frame, name }.
function moves(h) {
  return h.page.evaluate(() => window.__gamepads.moves.slice());
}

// What has the focus: its id, tab:<id>, nav:<page>, else its text.
function focused(h) {
  return h.page.evaluate(() => window.__padName(document.activeElement));
}

// The page's display frame times so far.
function frameTimes(h) {
  return h.page.evaluate(() => window.__gamepads.times.slice());
}

module.exports = { XBOX, DUALSENSE, Pad, connect, padAt, openWithPads, waitFrames, moves, focused, frameTimes, gamepads };

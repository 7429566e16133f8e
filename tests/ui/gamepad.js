// A game controller simulated in the page: navigator.getGamepads answers the harness's controllers,
// whose buttons and axes a test changes between frames, and gamepadconnected is dispatched as a
// real controller would. Shared by the page tests that need a controller.
'use strict';

// Runs in the page: installs the simulated controllers once.
function installPads() {
  if (window.__vktPads) return;
  const slots = [null, null, null, null];
  const pads = {
    slots,
    connect(id, index) {
      const buttons = [];
      for (let i = 0; i < 17; i++) buttons.push({ pressed: false, touched: false, value: 0 });
      const pad = { id, index, connected: true, mapping: 'standard', timestamp: performance.now(), buttons, axes: [0, 0, 0, 0] };
      slots[index] = pad;
      const event = new Event('gamepadconnected');
      Object.defineProperty(event, 'gamepad', { value: pad });
      window.dispatchEvent(event);
    },
    disconnect(index) {
      const pad = slots[index];
      if (!pad) return;
      pad.connected = false;
      slots[index] = null;
      const event = new Event('gamepaddisconnected');
      Object.defineProperty(event, 'gamepad', { value: pad });
      window.dispatchEvent(event);
    },
    // buttons: { index: value } (a value of 1 or true presses, 0 or false lets go); axes: { index: value }.
    set(index, buttons, axes) {
      const pad = slots[index];
      for (const [button, value] of Object.entries(buttons || {})) {
        const v = Number(value);
        pad.buttons[button] = { pressed: v > 0.5, touched: v > 0, value: v };
      }
      for (const [axis, value] of Object.entries(axes || {})) pad.axes[axis] = value;
      pad.timestamp = performance.now();
    },
  };
  window.__vktPads = pads;
  Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => slots.slice() });
}

// The simulated controllers of a harness's page.
function gamepads(harness) {
  const { page } = harness;
  const ready = () => page.evaluate(installPads);
  return {
    ready,
    async connect(id, index = 0) {
      await ready();
      await page.evaluate(([i, n]) => window.__vktPads.connect(i, n), [id, index]);
    },
    disconnect: (index = 0) => page.evaluate((n) => window.__vktPads.disconnect(n), index),
    set: (index, buttons, axes) => page.evaluate(([n, b, a]) => window.__vktPads.set(n, b, a), [index, buttons, axes]),
    // Lets the page's frame callbacks see the controllers as they are now.
    frames: (count = 2) =>
      page.evaluate(
        (n) =>
          new Promise((resolve) => {
            const step = (left) => (left ? requestAnimationFrame(() => step(left - 1)) : resolve());
            step(n);
          }),
        count,
      ),
  };
}

module.exports = { gamepads };

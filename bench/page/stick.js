#!/usr/bin/env node
// Measures one frame of the Controls tab's stick picture, with a controller moving both sticks,
// against a bare canvas loop that only clears and draws the two boxes, in the same headless
// Chromium run. Each frame ends by reading one pixel back, so the drawing is really rasterised.
// Prints both costs, their ratio, and the script heap's growth per frame. Usage: node bench/page/stick.js [FRAMES]   (default 3000)
'use strict';

const { chromium } = require('playwright-core');
const { serve } = require('../../tests/ui/harness');

const FRAMES = Number(process.argv[2]) || 3000;
const ROUNDS = 7;

// Runs in the page: a controller whose sticks circle, the picture, and the bare reference loop.
function setUp() {
  const pad = { id: 'Bench pad', index: 0, connected: true, mapping: 'standard', buttons: [], axes: [0, 0, 0, 0] };
  for (let i = 0; i < 17; i++) pad.buttons.push({ pressed: false, touched: false, value: 0 });
  const slots = [pad, null, null, null];
  Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => slots });

  const box = document.createElement('div');
  box.className = 'rows';
  document.body.appendChild(box);
  box.appendChild(el('div', { class: 'row sticks' }, stickIndicator(() => '40')));
  const loop = stickLoop;
  stopSticks(); // the bench drives the frames itself

  const bare = document.createElement('canvas');
  bare.width = loop.canvas.width;
  bare.height = loop.canvas.height;
  box.appendChild(bare);
  const bareCtx = bare.getContext('2d');
  const ratio = window.devicePixelRatio || 1;

  const move = (i) => {
    pad.axes[0] = Math.cos(i / 40);
    pad.axes[1] = Math.sin(i / 40);
    pad.axes[2] = Math.sin(i / 25) * 0.6;
    pad.axes[3] = Math.cos(i / 25) * 0.6;
  };
  window.benchPicture = (frames) => {
    const start = performance.now();
    for (let i = 0; i < frames; i++) {
      move(i);
      drawSticks(loop);
      loop.ctx.getImageData(0, 0, 1, 1);
    }
    return (performance.now() - start) / frames;
  };
  // The script heap's growth over frames drawn without reading pixels back, per frame, after a
  // full collection: what the picture allocates besides its drawing calls.
  window.benchHeap = (frames) => {
    window.gc();
    const before = performance.memory.usedJSHeapSize;
    for (let i = 0; i < frames; i++) {
      move(i);
      drawSticks(loop);
    }
    return (performance.memory.usedJSHeapSize - before) / frames;
  };
  window.benchBare = (frames) => {
    const start = performance.now();
    for (let i = 0; i < frames; i++) {
      move(i);
      bareCtx.setTransform(ratio, 0, 0, ratio, 0, 0);
      bareCtx.clearRect(0, 0, STICK_WIDTH, STICK_HEIGHT);
      for (const x of [0, STICK_SIZE + STICK_GAP]) {
        stickBoxPath(bareCtx, x, STICK_TOP);
        bareCtx.fillStyle = STICK_COLORS.box;
        bareCtx.fill();
      }
      bareCtx.getImageData(0, 0, 1, 1);
    }
    return (performance.now() - start) / frames;
  };
}

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  const server = await serve();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: false,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--no-first-run',
      '--enable-precise-memory-info',
      '--js-flags=--expose-gc',
    ],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 960, height: 600 } });
    // Without a shell the page waits for a bridge and draws nothing of its own: only the picture runs.
    await page.goto(server.url + 'index.html');
    await page.evaluate(async () => {
      await loadLanguage('en');
      await document.fonts.ready;
    });
    await page.evaluate(setUp);
    await page.evaluate((n) => [window.benchPicture(n), window.benchBare(n)], Math.min(FRAMES, 300));

    const picture = [];
    const bare = [];
    for (let round = 0; round < ROUNDS; round++) {
      const [p, b] = await page.evaluate((n) => [window.benchPicture(n), window.benchBare(n)], FRAMES);
      picture.push(p);
      bare.push(b);
    }
    const p = median(picture);
    const b = median(bare);
    console.log(`stick picture frame: ${(p * 1000).toFixed(1)} us (median of ${ROUNDS} x ${FRAMES} frames)`);
    console.log(`bare canvas frame:   ${(b * 1000).toFixed(1)} us`);
    console.log(`ratio: ${(p / b).toFixed(2)}`);
    const heap = await page.evaluate((n) => window.benchHeap(n), FRAMES);
    console.log(`script heap growth per picture frame: ${heap.toFixed(1)} bytes`);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

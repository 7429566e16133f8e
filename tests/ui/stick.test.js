// The stick picture drawn by the real page in Chromium, read back from the canvas's pixels, with a
// simulated controller.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, started, closeBrowser } = require('./harness');
const { gamepads } = require('./gamepad');

test.after(closeBrowser);

const XBOX = 'Xbox Wireless Controller (STANDARD GAMEPAD Vendor: 045e Product: 0b13)';
const GREY = [157, 143, 184];
const ORANGE = [240, 124, 58];
// The left box spans 0 to 116 CSS px, the right one 144 to 260; their centres lie 62 px down, and a
// stick at full tilt is drawn 51 px from the centre.
const CENTRE_Y = 62;
const REACH = 51;

// Runs in the page: draws a new picture into a box of its own, with the dead zone setting `zone`.
function drawPicture(zone) {
  let box = document.getElementById('stick-test');
  if (!box) {
    box = document.createElement('div');
    box.id = 'stick-test';
    box.className = 'rows';
    box.style.cssText = 'position:fixed;left:240px;top:90px;width:680px;z-index:9;background:#1a1430';
    document.body.appendChild(box);
  }
  window.stickTestZone = zone;
  replaceKids(box, el('div', { class: 'row sticks' }, stickIndicator(() => window.stickTestZone)));
}

// Runs in the page: the colour of the picture at a point given in CSS pixels.
function pixelAt([x, y]) {
  const canvas = document.querySelector('#stick-test canvas');
  const ratio = window.devicePixelRatio;
  const data = canvas.getContext('2d').getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data;
  return [data[0], data[1], data[2]];
}

function near(actual, expected, what) {
  const off = Math.max(...actual.map((v, i) => Math.abs(v - expected[i])));
  assert.ok(off <= 8, `${what}: ${actual} is not ${expected}`);
}

async function withPage(options, run) {
  const h = await openPage(options);
  try {
    await started(h);
    await h.page.evaluate(() => document.fonts.ready.then(() => undefined));
    await run(h);
    assert.deepEqual(h.errors, []);
  } finally {
    await h.close();
  }
}

test('the dot: grey at the centre inside the dead zone, orange where the rider steers', async () => {
  await withPage({}, async (h) => {
    const pads = gamepads(h);
    await pads.ready();
    await h.page.evaluate(drawPicture, '40');
    await pads.frames();
    assert.equal(await h.page.textContent('#stick-test .hint'), 'Connect a controller and move a stick to see the dead zone.');

    await pads.connect(XBOX);
    // dead zone, axes, where the dot is (CSS px), its colour.
    const cases = [
      ['40', { 0: 0.2, 1: 0 }, [58, CENTRE_Y], GREY],
      ['40', { 0: 0, 1: -0.3 }, [58, CENTRE_Y], GREY],
      ['40', { 0: 1, 1: 0 }, [58 + (127 / 128) * REACH, CENTRE_Y], ORANGE],
      ['game', { 0: 0.2, 1: 0 }, [58, CENTRE_Y], GREY],
      ['game', { 0: 0.5, 1: 0 }, [58 + (7 / 128) * REACH, CENTRE_Y], ORANGE],
      ['40', { 0: 0, 1: 0, 2: 0, 3: -1 }, [202, CENTRE_Y - (127 / 128) * REACH], ORANGE],
      ['40', { 2: 0.1, 3: 0.1 }, [202, CENTRE_Y], GREY],
    ];
    for (const [zone, axes, point, colour] of cases) {
      await h.page.evaluate((z) => {
        window.stickTestZone = z;
      }, zone);
      await pads.set(0, {}, axes);
      await pads.frames();
      near(await h.page.evaluate(pixelAt, point), colour, `zone ${zone}, axes ${JSON.stringify(axes)}`);
    }
    assert.equal(await h.page.textContent('#stick-test .hint'), 'Ring: your stick. Dot: what the rider gets. Shaded: no effect.');
    await pads.set(0, {}, { 0: 0.6, 1: 0.2, 2: 0, 3: 0 });
    await pads.frames();
    await h.screenshot('stick-picture');

    // Without a controller the boxes stay, and neither the dot nor the ring is drawn.
    await pads.disconnect();
    await pads.frames();
    const centre = await h.page.evaluate(pixelAt, [58, CENTRE_Y]);
    assert.ok(centre[0] < 120, `no dot at the centre: ${centre}`);
    assert.equal(await h.page.textContent('#stick-test .hint'), 'Connect a controller and move a stick to see the dead zone.');
  });
});

test('the shaded band is as wide as the computed fraction, in device pixels', async () => {
  await withPage({}, async (h) => {
    const cdp = await h.page.context().newCDPSession(h.page);
    await cdp.send('Emulation.setDeviceMetricsOverride', { width: 960, height: 600, deviceScaleFactor: 2, mobile: false });
    const pads = gamepads(h);
    // dead zone, half-width of the band as a fraction of full travel.
    const cases = [
      ['40', 0.395],
      ['game', 0.355],
      ['95', 0.945],
      ['10', 0.095],
      ['0', 0],
    ];
    for (const [zone, band] of cases) {
      await h.page.evaluate(drawPicture, zone);
      await pads.frames();
      const measured = await h.page.evaluate(() => {
        const canvas = document.querySelector('#stick-test canvas');
        const ratio = window.devicePixelRatio;
        // A pixel row 4 px below the box's top crosses only the band's upright part and the cross line,
        // even when the band is at its widest.
        const row = canvas.getContext('2d').getImageData(0, Math.floor(8 * ratio), Math.round(116 * ratio), 1).data;
        let shaded = 0;
        for (let i = 0; i < row.length; i += 4) if (row[i] > 36) shaded++;
        return { ratio, size: [canvas.width, canvas.height], css: [canvas.style.width, canvas.style.height], shaded };
      });
      assert.equal(measured.ratio, 2);
      assert.deepEqual(measured.size, [520, 292], 'the canvas in device pixels');
      assert.deepEqual(measured.css, ['260px', '146px']);
      // The band's width, less the cross line when the band is narrower than it.
      const width = Math.max(measured.shaded / measured.ratio, 1);
      assert.ok(Math.abs(width - Math.max(2 * band * REACH, 1)) <= 1.5, `zone ${zone}: ${width} px for ${band}`);
    }
  });
});

// Runs in the page: the caption lines as drawn, and how many caption pixels lie under the first line.
function captionsNow() {
  const canvas = document.querySelector('#stick-test canvas');
  const ratio = window.devicePixelRatio;
  const under = canvas.getContext('2d').getImageData(0, Math.round(141 * ratio), canvas.width, Math.round(11 * ratio)).data;
  let ink = 0;
  for (let i = 0; i < under.length; i += 4) if (under[i + 3] > 100) ink++;
  // Ink in the first and last pixel columns under the boxes would be a caption cut by the edge.
  const ctx = canvas.getContext('2d');
  const top = Math.round(122 * ratio);
  const columns = [ctx.getImageData(0, top, 1, canvas.height - top), ctx.getImageData(canvas.width - 1, top, 1, canvas.height - top)];
  let edge = 0;
  for (const column of columns) for (let i = 3; i < column.data.length; i += 4) if (column.data[i] > 60) edge++;
  const lines = stickCaptions();
  return {
    edge,
    left: lines.left.map((line) => line.text),
    right: lines.right.map((line) => line.text),
    height: canvas.style.height,
    deviceHeight: canvas.height / ratio,
    ink,
  };
}

test('a caption too wide splits after its colon and the picture grows by 14 px', async () => {
  const cases = [
    [['en-US'], ['Left stick: steer, lean'], ['Right stick: pedal, brake'], 146],
    [['de-DE'], ['Linker Stick:', 'lenken, neigen'], ['Rechter Stick:', 'treten, bremsen'], 160],
    [['fr-FR'], ['Stick gauche\u00a0:', 'direction, inclinaison'], ['Stick droit\u00a0:', 'pédaler, freiner'], 160],
  ];
  for (const [languages, left, right, height] of cases) {
    await withPage({ languages }, async (h) => {
      await h.page.evaluate(drawPicture, 'game');
      await gamepads(h).frames();
      const drawn = await h.page.evaluate(captionsNow);
      assert.deepEqual([drawn.left, drawn.right], [left, right], languages[0]);
      assert.equal(drawn.height, `${height}px`);
      assert.equal(drawn.deviceHeight, height);
      assert.equal(drawn.edge, 0, 'no caption is cut at the edge');
      if (height === 160) assert.ok(drawn.ink > 50, `${languages[0]}: a second caption line is drawn`);
      else assert.equal(drawn.ink, 0, `${languages[0]}: one caption line`);
      if (languages[0] === 'de-DE') await h.screenshot('stick-picture-de');

      // A full-width colon splits too; a line still too wide shrinks by half pixels, down to 8 px.
      const laid = await h.page.evaluate(() => {
        const scratch = document.createElement('canvas').getContext('2d');
        const width = (text, font) => {
          scratch.font = font;
          return scratch.measureText(text).width;
        };
        return [
          'Linker Stick lenkt und neigt',
          'Ein Steuerknüppel ohne Doppelpunkt, der niemals in eine Zeile passt, gleich wie klein',
          '左スティック：　操舵・体重移動・ペダル・ブレーキ・ジャンプ・トリック',
        ].map((text) => captionLines(text, width).map((line) => [line.text, line.size, width(line.text, line.font)]));
      });
      assert.deepEqual(
        laid.map((lines) => lines.map(([text]) => text)),
        [
          ['Linker Stick lenkt und neigt'],
          ['Ein Steuerknüppel ohne Doppelpunkt, der niemals in eine Zeile passt, gleich wie klein'],
          ['左スティック：', '操舵・体重移動・ペダル・ブレーキ・ジャンプ・トリック'],
        ],
      );
      for (const [text, size, width] of laid.flat()) {
        assert.ok(size === 11.5 ? width <= 130 : size === 8 || width <= 130, `${text}: ${size} px, ${width} px wide`);
      }
      assert.ok(laid[0][0][1] < 11.5 && laid[0][0][1] > 8, 'a line a little too wide shrinks only as far as needed');
      assert.equal(laid[1][0][1], 8);
    });
  }
});

test('one picture loop at a time, ending when its canvas leaves the page', async () => {
  await withPage({}, async (h) => {
    const pads = gamepads(h);
    await h.page.evaluate(() => {
      window.stickFrames = 0;
      const request = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) => {
        if (callback === stickFrame) window.stickFrames++;
        return request(callback);
      };
    });
    // The picture frames asked for during a number of display frames, counted within the page.
    const framesOver = (count) =>
      h.page.evaluate(
        (n) =>
          new Promise((resolve) => {
            const start = window.stickFrames;
            let seen = 0;
            const step = () => {
              seen += 1;
              if (seen > n) resolve(window.stickFrames - start);
              else requestAnimationFrame(step);
            };
            requestAnimationFrame(step);
          }),
        count,
      );
    await h.page.evaluate(drawPicture, '40');
    await h.page.evaluate(drawPicture, '40');
    await h.page.evaluate(drawPicture, 'game');
    // Without a controller the picture rests once drawn: no frame is asked for.
    await pads.frames(2);
    assert.equal(await framesOver(10), 0);
    // With one, the picture reads it once per display frame.
    await pads.connect(XBOX);
    const perFrame = await framesOver(10);
    assert.ok(perFrame >= 9 && perFrame <= 11, `${perFrame} picture frames in 10 display frames`);

    await h.page.evaluate(() => document.getElementById('stick-test').remove());
    await pads.frames(2);
    assert.equal(await framesOver(10), 0);
  });
});

// Runs in the page: counts the picture's drawings (each copies the still parts onto the canvas).
function countDraws() {
  window.stickDraws = 0;
  const ctx = stickLoop.ctx;
  const draw = ctx.drawImage.bind(ctx);
  ctx.drawImage = (...args) => {
    window.stickDraws += 1;
    return draw(...args);
  };
}

test('the picture is drawn only when what it shows changes', async () => {
  await withPage({}, async (h) => {
    const pads = gamepads(h);
    await pads.ready();
    await h.page.evaluate(drawPicture, '40');
    await pads.frames();
    await h.page.evaluate(countDraws);
    const cdp = await h.page.context().newCDPSession(h.page);
    // A zoom: the pixel ratio changes with the window's size in CSS pixels.
    const ratio = (deviceScaleFactor) =>
      cdp.send('Emulation.setDeviceMetricsOverride', { width: 960 / deviceScaleFactor, height: 600 / deviceScaleFactor, deviceScaleFactor, mobile: false });
    const drawsOver = async (run) => {
      const before = await h.page.evaluate(() => window.stickDraws);
      await run();
      await pads.frames(6);
      return (await h.page.evaluate(() => window.stickDraws)) - before;
    };
    // What happens, and whether the picture is drawn again for it.
    const steps = [
      ['nothing, without a controller', () => null, false],
      ['a controller connects', () => pads.connect(XBOX), true],
      ['its sticks rest', () => null, false],
      ['a stick moves', () => pads.set(0, {}, { 0: 0.5 }), true],
      ['it stays there', () => null, false],
      ['the dead zone changes', () => h.page.evaluate(() => (window.stickTestZone = '10')), true],
      ['the window is resized: the picture keeps its size', () => h.page.setViewportSize({ width: 900, height: 600 }), false],
      ['a zoom to 200 %', () => ratio(2), true],
      ['the controller leaves', () => pads.disconnect(), true],
      ['nothing again', () => null, false],
      ['a zoom back to 100 % without a controller', () => ratio(1), true],
    ];
    for (const [what, run, drawn] of steps) {
      const draws = await drawsOver(run);
      assert.equal(draws > 0, drawn, `${what}: ${draws} drawings`);
    }
  });
});

// The page's look at the desktop size and at a narrow and a short screen: the fonts load, no text
// leaves its box. Screenshots land in build/ui-screenshots/ for a person to look at.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, started, closeBrowser } = require('./harness');
const { overflowing } = require('./page_checks');

test.after(closeBrowser);

// name, width, height, the device's languages (long German words test the rail and the footer).
const SIZES = [
  ['desktop', 960, 600, ['en-US']],
  ['narrow', 600, 800, ['en-US']],
  ['short', 900, 480, ['en-US']],
  ['desktop-de', 960, 600, ['de-DE']],
  ['narrow-ja', 600, 800, ['ja-JP']],
  ['desktop-zh', 960, 600, ['zh-CN']],
];

// Runs in the page: the first eight different Chinese characters, kana and kanji of its visible
// text, each drawn alone in the body's fonts. Without a font that has them, every one draws as
// the same missing-glyph box.
function cjkDrawings() {
  const chars = [...new Set(document.body.innerText.match(/[\u3040-\u30ff\u4e00-\u9fff]/g))].slice(0, 8);
  const canvas = document.createElement('canvas');
  canvas.width = 48;
  canvas.height = 48;
  const context = canvas.getContext('2d');
  context.font = `32px ${getComputedStyle(document.body).fontFamily}`;
  return chars.map((char) => {
    context.clearRect(0, 0, 48, 48);
    context.fillText(char, 4, 38);
    return canvas.toDataURL();
  });
}

for (const [name, width, height, languages] of SIZES) {
  test(`the page at ${width} x ${height} (${name})`, async () => {
    const h = await openPage({ viewport: { width, height }, languages });
    try {
      await started(h);
      const fonts = await h.page.evaluate(async () => {
        await document.fonts.ready;
        return {
          normal: document.fonts.check('500 14px Archivo'),
          italic: document.fonts.check('italic 900 23px Archivo'),
          loaded: Array.from(document.fonts)
            .filter((face) => face.family.replace(/"/g, '') === 'Archivo' && face.status === 'loaded')
            .map((face) => face.style)
            .sort(),
          body: getComputedStyle(document.body).fontFamily.split(',')[0],
        };
      });
      assert.deepEqual(fonts, { normal: true, italic: true, loaded: ['italic', 'normal'], body: 'Archivo' });
      await h.screenshot(`${name}-ready`);
      assert.deepEqual(await h.page.evaluate(overflowing), []);
      if (/^(ja|zh)/.test(languages[0])) {
        const drawings = await h.page.evaluate(cjkDrawings);
        assert.equal(drawings.length, 8);
        assert.equal(new Set(drawings).size, drawings.length, 'each character draws a glyph of its own');
      }

      // The first-run view and a note, as the Play page draws them for a player without a disc.
      await h.page.evaluate(() => {
        $('home-ready').hidden = true;
        $('home-first').hidden = false;
        $('gpu-note').hidden = false;
      });
      await h.screenshot(`${name}-first-run`);
      assert.deepEqual(await h.page.evaluate(overflowing), []);
    } finally {
      await h.close();
    }
  });
}

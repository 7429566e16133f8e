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
];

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

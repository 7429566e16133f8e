// Every language where its words have the least room: the rider card's hints in the rail, a binding
// slot's wait prompt, and the close question in the footer beside the controller hints, at the
// desktop size, on a narrow and on a short screen. No text may be cut, no row may move when a wait
// begins, and the close question keeps a readable box. Screenshots: build/ui-screenshots/words-*.png.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { closeBrowser, UI } = require('./harness');
const { discImage, openPlay, footerReads } = require('./helpers');
const { XBOX, gamepads } = require('./gamepad');

test.after(closeBrowser);

const CODES = fs
  .readdirSync(path.join(UI, 'lang'))
  .filter((f) => f.endsWith('.json'))
  .map((f) => f.slice(0, -5));

const SIZES = [
  ['desktop', 960, 600],
  ['narrow', 600, 800],
  ['short', 900, 480],
];
const RAIL_SIZES = SIZES.filter(([size]) => size !== 'narrow');

// A size of 1.5 GiB as each language writes it, unit and all.
const GIGABYTES = {
  en: '1.5 GB',
  'pt-BR': '1,5 GB',
  es: '1,5 GB',
  fr: '1,5 Go',
  de: '1,5 GB',
  it: '1,5 GB',
  ja: '1.5 GB',
  'zh-Hans': '1.5 GB',
};

// Runs in the page: each shown element among the selectors whose text is wider than its box, with
// its words and the two widths.
function cut(selectors) {
  const problems = [];
  for (const node of document.querySelectorAll(selectors.join(','))) {
    if (node.closest('[hidden]') || !node.getClientRects().length) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const wide = range.getBoundingClientRect().width;
    if (wide > node.clientWidth + 0.5 || node.scrollWidth > node.clientWidth) {
      problems.push(`#${node.id || node.className} "${node.textContent.trim()}": ${wide.toFixed(1)} > ${node.clientWidth}`);
    }
  }
  return problems;
}

// Runs in the page: the Controls tab of the Settings page.
function openControls() {
  show('settings');
  state.tab = state.tabs.findIndex((tab) => tab.id === 'controls');
  renderTabs();
  renderRows();
}

// Runs in the page: where the first binding row and the row under it are (in the page, not the
// window), and the first slot's words.
function bindingRow() {
  const slot = document.querySelector('#rows button.slot');
  const row = slot.closest('.row');
  const down = row.closest('.page').scrollTop;
  const box = row.getBoundingClientRect();
  const next = row.nextElementSibling.getBoundingClientRect().top + down;
  return { top: box.top + down, height: box.height, next, words: slot.textContent };
}

// Runs in the page: the status line's width and lines, and whether the controller hints show.
function closeQuestion() {
  const status = $('status');
  const line = parseFloat(getComputedStyle(status).fontSize) * 1.4;
  return {
    width: status.getBoundingClientRect().width,
    lines: Math.round(status.querySelector('.line').getBoundingClientRect().height / line),
    pads: getComputedStyle(document.querySelector('.pads')).display !== 'none',
  };
}

for (const code of CODES) {
  test(`the longest words fit where they stand (${code})`, async () => {
    const h = await openPlay({
      languages: [code],
      settings: { auto_update: 'off', iso: discImage('reference') },
      env: { VKT_STANDIN_RUN_MS: '60000' },
    });
    const shoot = (what, size) => h.screenshot(`words-${code}-${what}-${size}`);
    try {
      await h.page.evaluate(() => document.fonts.ready);
      assert.equal((await h.page.evaluate(() => gigabytes(1610612736))).replace('\u00a0', ' '), GIGABYTES[code]);
      const words = await h.page.evaluate(() => ({
        notSet: t('rider.notSet'),
        label: t('rider.label'),
        enter: t('rider.enterToSave'),
        key: t('bind.pressKey'),
        button: t('bind.pressButton'),
        ask: t('footer.closeAsk'),
        bindings: t('bind.title'),
      }));

      // The rider card in the rail, at the desktop size and on a short screen, whose rail is narrower
      // (a narrow screen hides the card): no name yet, editing the first name, a name, and editing it.
      const card = [];
      const seeCard = async (view) => {
        const seen = [];
        for (const [size, width, height] of RAIL_SIZES) {
          await h.page.setViewportSize({ width, height });
          seen.push([await h.page.textContent('#rider-hint'), await h.page.evaluate(cut, ['#rider-hint', '#rider-name'])]);
          await shoot(`rider-${view}`, size);
        }
        card.push(seen);
      };
      await seeCard('unset');
      await h.page.click('#rider');
      await seeCard('first');
      await h.page.keyboard.type('ADA');
      await h.page.keyboard.press('Enter');
      await h.page.waitForFunction(() => setting('name') === 'ADA');
      await seeCard('named');
      await h.page.click('#rider');
      await seeCard('editing');
      await h.page.keyboard.press('Escape');
      const fits = (text) => RAIL_SIZES.map(() => [text, []]);
      assert.deepEqual(card, [fits(words.notSet), fits(words.enter), fits(words.label), fits(words.enter)]);

      // A binding slot waiting for a key, then for a controller button: the prompt fits its slot
      // and neither its row nor the row under it moves.
      await h.page.evaluate(openControls);
      await h.page.waitForSelector('#rows .slot');
      const pads = gamepads(h);
      await pads.connect(XBOX);
      for (const [size, width, height] of SIZES) {
        await h.page.setViewportSize({ width, height });
        for (const [layout, prompt] of [
          [0, words.key],
          [1, words.button],
        ]) {
          await h.page.click(`#rows .seg[aria-label="${words.bindings}"] button >> nth=${layout}`);
          await h.page.evaluate(() => document.querySelector('#rows .slot').closest('.row').scrollIntoView({ block: 'start' }));
          const before = await h.page.evaluate(bindingRow);
          await h.page.click('#rows button.slot >> nth=0');
          const waiting = await h.page.evaluate(bindingRow);
          await shoot(`binding-${layout ? 'pad' : 'keys'}`, size);
          assert.deepEqual(
            [waiting.words, waiting.top, waiting.height, waiting.next, await h.page.evaluate(cut, ['#rows button.slot'])],
            [prompt, before.top, before.height, before.next, []],
            `${size}, ${layout ? 'controller' : 'keyboard'}`,
          );
          await h.page.keyboard.press('Escape');
        }
      }

      // The close question beside the controller hints: at most two lines, with room to read them.
      await h.page.evaluate(() => show('play'));
      await pads.set(0, { 13: 1 });
      await pads.frames(3);
      await pads.set(0, { 13: 0 });
      await pads.frames(2);
      await h.page.focus('#primary');
      await h.page.keyboard.press('Enter');
      await h.page.waitForFunction(() => state.running);
      await h.page.focus('#secondary');
      await h.page.keyboard.press('Enter');
      await footerReads(h, words.ask);
      for (const [size, width, height] of SIZES) {
        await h.page.setViewportSize({ width, height });
        await shoot('close-question', size);
        const view = await h.page.evaluate(closeQuestion);
        assert.equal(view.pads, true, size);
        assert.ok(view.lines <= 2, `${size}: the question takes ${view.lines} lines`);
        assert.ok(view.width >= 200, `${size}: the question has ${view.width.toFixed(0)} px`);
        assert.deepEqual(await h.page.evaluate(cut, ['#status .line']), [], size);
      }
      await h.page.focus('#danger');
      await h.page.keyboard.press('Enter');
      await h.page.waitForFunction(() => !state.running);
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  });
}

// The page as a whole, the way the web's own tools see it: axe-core on every screen and state a
// player meets, at the window's size and a narrow one; every text colour against the background
// really behind it; the focus outline of every control; the keyboard alone; and 200 % zoom. The
// native side is the real one; the update states come from a release source on loopback.
'use strict';
/* global axe, textContrasts, focusOutlineProblems, focusableControls, unreachableControls, describe */

const test = require('node:test');
const assert = require('node:assert/strict');
const { closeBrowser } = require('./harness');
const { discImage, openPlay, restart, footerReads, waitFor } = require('./helpers');
const { releaseSource } = require('./release_source');
const { PHONE_CAPS } = require('./phone_host');
const { overflowing } = require('./page_checks');
const { install } = require('./a11y_checks');

test.after(closeBrowser);

const SIZES = [
  { width: 960, height: 600 },
  { width: 600, height: 800 },
];

// The axe rules a screen may break at an impact below serious, each with the reason it stays.
const ACCEPTED = {
  // Patch notes: the release notes' headings are third-level headings, as the notes' Markdown
  // subset draws every heading, so they follow the page's first-level title with no second level
  // between. Their order among themselves is the notes' own, and no heading is missing its text.
  'heading-order': 'moderate',
};

const NOTES = "## What's new\n\n**Faster loading**\n- Tracks load in half the time.\n**Rider names**\n- Names keep their case.";

// Runs in the page: axe's violations, as rule, impact and the elements (at most four).
async function axeViolations() {
  const result = await axe.run(document, { resultTypes: ['violations'] });
  return result.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 4).map((n) => n.target.join(' ')) }));
}

async function ensureChecks(h) {
  if (!(await h.page.evaluate(() => typeof window.textContrasts === 'function'))) await install(h.page);
}

// Puts the page in keyboard mode (as any key press does) without moving the focus.
async function keyboardMode(h) {
  await h.page.keyboard.press('Shift');
}

// Audits the screen as it stands at each size and reports one line per size. Options: sizes; axe
// and focus (false: leave axe or the focus outlines out); shot (a screenshot's name); still (a page
// function that must hold after the audit, that the screen did not change under it).
async function audit(t, h, screen, options = {}) {
  const lines = [];
  for (const size of options.sizes || SIZES) {
    await h.page.setViewportSize(size);
    await ensureChecks(h);
    const where = `${screen} at ${size.width}x${size.height}`;
    const violations = options.axe === false ? [] : await h.page.evaluate(axeViolations);
    const serious = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    assert.deepEqual(serious, [], `${where}: axe`);
    const lower = violations.filter((v) => ACCEPTED[v.id] !== v.impact);
    assert.deepEqual(lower, [], `${where}: axe rules at a lower impact that no reason accepts`);
    const texts = await h.page.evaluate(() => textContrasts());
    assert.deepEqual(
      texts.filter((x) => !x.ok),
      [],
      `${where}: text contrast`,
    );
    let focus = null;
    if (options.focus !== false) {
      await keyboardMode(h);
      focus = await h.page.evaluate(() => focusOutlineProblems());
      assert.deepEqual(focus.problems, [], `${where}: focus outlines`);
    }
    if (options.still) assert.ok(await h.page.evaluate(options.still), `${where}: the screen changed during the audit`);
    if (options.shot) await h.screenshot(`a11y-${options.shot}-${size.width}x${size.height}`);
    const pairs = new Set(texts.map((x) => `${x.colour} on ${x.background}`));
    const lowest = texts.reduce((min, x) => Math.min(min, x.contrast), Infinity);
    lines.push(
      `${where}: ` +
        (options.axe === false ? '' : `axe ${violations.length ? violations.map((v) => `${v.id} (${v.impact}, accepted)`).join(', ') : 'no violations'}; `) +
        `${texts.length} texts in ${pairs.size} colour pairs, lowest ${lowest}:1` +
        (focus ? `; ${focus.count} controls, focus outline whole on each` : ''),
    );
  }
  for (const line of lines) t.diagnostic(line);
}

async function showTab(h, id) {
  await h.page.click('.nav button[data-page="settings"]');
  await h.page.click(`#tabs [data-tab="${id}"]`);
}

test('every screen passes axe, text contrast and the focus outline at 960x600 and 600x800', async (t) => {
  const source = await releaseSource({ notes: NOTES, published: '2026-03-05T12:00:00Z', holdAfter: 1048576 });
  t.after(() => source.close());
  // The stand-in game runs until it is closed, so the running rows stay.
  const h = await openPlay({ env: { VKT_UPDATE_URL: source.url, VKT_STANDIN_RUN_MS: '120000' }, settings: { auto_update: 'ask' } });
  t.after(() => h.close());
  // Animations finished at once, so every colour is measured at rest.
  await h.page.emulateMedia({ reducedMotion: 'reduce' });
  const screen = (name, options) => audit(t, h, name, options);

  await h.page.waitForFunction(() => state.updateStage === 'available');
  await screen('first run, no disc image yet', { shot: 'first-run' });

  // A disc image of another release: its sentence in the bad colour, with its link.
  await h.launcher.call('save_setting', { key: 'iso', value: discImage('other') });
  await restart(h);
  await h.page.waitForFunction(() => state.discProblem && state.updateStage === 'available');
  await screen("first run, the disc image chosen before can't be used");

  await h.launcher.call('save_setting', { key: 'iso', value: discImage('reference') });
  await restart(h);
  await h.page.waitForFunction(() => state.updateStage === 'available' && !$('news').hidden);
  await screen('ready view with news, update available');

  // The rider card while its name is edited (the rail shows the card only at the window's size).
  await h.page.setViewportSize(SIZES[0]);
  await h.page.click('#rider');
  await screen('rider name being edited', { sizes: [SIZES[0]], focus: false, still: () => riderEditing });
  await h.page.keyboard.press('Escape');

  // An error with its fix, its text ending in a link.
  await h.page.evaluate(() =>
    fail(t('footer.handoffStuck') + ' More: https://github.com/velmoor-quenra/velmoor-quenra/wiki', {
      label: t('footer.tryAgain'),
      icon: 'i-play',
      run: () => play(),
    }),
  );
  await screen('footer error with its fix and a link', { shot: 'error' });
  await h.page.click('#dismiss');

  // Play, then the close question.
  await h.page.click('#secondary');
  await footerReads(h, 'The game is running. The launcher comes back when it closes.');
  await screen('footer: the game running');
  await h.page.click('#secondary');
  await footerReads(h, 'Close the game? Progress since your last save is lost.');
  await screen('footer: the close question', { shot: 'close-question' });
  await h.page.click('#danger');
  await h.page.waitForFunction(() => !state.running);

  for (const id of ['graphics', 'display', 'game', 'controls', 'online']) {
    await showTab(h, id);
    if (id === 'controls') await h.page.waitForSelector('#rows .slot');
    await screen(`Settings, ${id} tab`, { shot: id === 'graphics' ? 'settings-graphics' : null });
  }
  // A tab focused from the keyboard: its outline drawn inside the strip.
  await h.page.setViewportSize(SIZES[0]);
  await h.page.focus('#tabs [data-tab="display"]');
  await keyboardMode(h);
  await h.screenshot('a11y-focus-tab');

  // The controller hints in the footer, both kinds of caps.
  for (const sony of [false, true]) {
    await h.page.evaluate((s) => {
      document.documentElement.classList.add('pad');
      for (const id of ['pad-a', 'pad-b', 'pad-lb', 'pad-rb']) $(id).classList.toggle('sony', s);
    }, sony);
    // The same screen as the tab's own audit but for the hints' colours: contrast alone.
    await screen(`Settings with the ${sony ? 'PlayStation' : 'Xbox'} controller hints`, { focus: false, axe: false });
  }
  await h.page.evaluate(() => document.documentElement.classList.remove('pad', 'kbd'));

  // The Controls tab waiting for a key: started from the keyboard, audited before it times out.
  await showTab(h, 'controls');
  await h.page.waitForSelector('#rows .slot');
  for (const size of SIZES) {
    await h.page.setViewportSize(size);
    await h.page.focus('#rows button.slot[aria-label="Circle main: C"]');
    await h.page.keyboard.press('Enter');
    await h.page.waitForFunction(() => bind.capture !== null && document.querySelector('#rows .slot.waiting'));
    await screen('Controls tab waiting for a key', { sizes: [size], focus: false, shot: 'waiting', still: () => bind.capture !== null });
    await h.page.keyboard.press('Escape');
  }
  // The note of a change (Space, Cross's key, swaps the two), in the good colour.
  await h.page.setViewportSize(SIZES[0]);
  await h.page.focus('#rows button.slot[aria-label="Circle main: C"]');
  await h.page.keyboard.press('Enter');
  await h.page.keyboard.press('Space');
  await h.page.waitForSelector('#rows .bind-note');
  await screen('Controls tab with the note of a change', { sizes: [SIZES[0]], axe: false, focus: false });

  await h.page.click('#nav-notes');
  await screen('Patch notes');

  // Downloading: the package is held part-way, so the progress stays.
  await h.page.click('.nav button[data-page="play"]');
  await h.page.click('#primary');
  await footerReads(h, /^Downloading 0\.9\.0, 1 of 3 MB$/);
  await screen('footer: downloading', { shot: 'downloading' });
  source.release();
  await h.page.waitForFunction(() => state.updateStage === 'install-failed');
  await screen('footer: the update failed, Try again');

  // A phone's capabilities: the Help page.
  h.snapshot = { caps: PHONE_CAPS };
  await restart(h);
  await h.page.emulateMedia({ reducedMotion: 'reduce' });
  await h.page.click('#nav-help');
  await screen("Help page with a phone's capabilities", { shot: 'help' });

  assert.deepEqual(h.errors, []);
});

// Runs in the page: where each control stands and in which part of the window: the title bar, the
// rail, the page, the footer. Positions are within the page's scrolled content.
function controlPlaces() {
  const parts = ['.titlebar', '.rail', '.main', '.foot'];
  return focusableControls().map((node) => {
    const part = parts.findIndex((selector) => node.closest(selector));
    const scroller = node.closest('.page');
    const rect = node.getBoundingClientRect();
    const shift = scroller ? scroller.scrollTop - scroller.getBoundingClientRect().top : 0;
    return { name: describe(node), part, top: rect.top + shift, bottom: rect.bottom + shift, left: rect.left };
  });
}

// The pairs of neighbouring controls (document order, which is the Tab order) that read out of
// order: a later part of the window before an earlier one, or within a part, a control above the
// one before it, or left of it on the same line.
function outOfOrder(places) {
  const problems = [];
  for (let i = 1; i < places.length; i += 1) {
    const [a, b] = [places[i - 1], places[i]];
    if (b.part < a.part) problems.push(`${b.name} (part ${b.part}) after ${a.name} (part ${a.part})`);
    if (b.part !== a.part) continue;
    const sameLine = b.top < a.bottom - 2 && b.bottom > a.top + 2;
    if (sameLine ? b.left < a.left - 2 : b.top < a.top) problems.push(`${b.name} reads before ${a.name}`);
  }
  return problems;
}

// Presses Tab (or Shift+Tab) once per control and twice more, and names the controls the focus
// reached in turn until it came back to where it began (the page itself, which may take the focus
// between the last control and the first, left out). A trap shows as a round that never reaches
// some controls or never comes back.
async function tabRound(h, key) {
  const count = await h.page.evaluate(() => {
    window.__reached = [];
    window.__onFocus = window.__onFocus || ((event) => window.__reached.push(describe(event.target)));
    document.addEventListener('focusin', window.__onFocus);
    return focusableControls().length;
  });
  const start = await h.page.evaluate(() => describe(document.activeElement));
  for (let i = 0; i <= count + 1; i += 1) await h.page.keyboard.press(key);
  const reached = await h.page.evaluate(() => {
    document.removeEventListener('focusin', window.__onFocus);
    return window.__reached;
  });
  const back = reached.indexOf(start);
  assert.ok(back >= 0, `${key} never came back to ${start}: ${reached.join(', ')}`);
  return reached.slice(0, back + 1);
}

// Runs in the page: what a control says of itself to assistive technology.
function ariaState(selector) {
  const node = document.querySelector(selector);
  return node && { checked: node.getAttribute('aria-checked'), selected: node.getAttribute('aria-selected'), focused: document.activeElement === node };
}

test('the keyboard alone: Tab and Shift+Tab in reading order, no trap, Enter and Space as the roles promise', async (t) => {
  const h = await openPlay({ settings: { iso: discImage('reference'), auto_update: 'off' } });
  t.after(() => h.close());
  await install(h.page);
  const saves = () => h.sent.filter((c) => c.call === 'save_setting').map((c) => `${c.args.key}=${c.args.value}`);

  // Tab from the start (the focus on PLAY) round every control and back, then Shift+Tab.
  const rounds = async (screen) => {
    await ensureChecks(h);
    await h.page.focus('#primary');
    const places = await h.page.evaluate(controlPlaces);
    assert.deepEqual(outOfOrder(places), [], `${screen}: reading order`);
    const forward = await tabRound(h, 'Tab');
    assert.deepEqual(forward, places.map((p) => p.name), `${screen}: Tab reaches every control in order`);
    await h.page.focus('#primary');
    const back = await tabRound(h, 'Shift+Tab');
    assert.deepEqual(back, places.map((p) => p.name).reverse().slice(1).concat(places[places.length - 1].name), `${screen}: Shift+Tab goes back`);
    t.diagnostic(`${screen}: Tab and Shift+Tab go round all ${places.length} controls in reading order`);
  };
  await rounds('Play page');
  await showTab(h, 'graphics');
  await rounds('Settings, graphics tab');

  // The rider card: Enter and Space start editing, Enter saves, Escape puts the name back, Tab leaves.
  await h.page.focus('#rider');
  await h.page.keyboard.press('Enter');
  assert.equal(await h.page.evaluate(() => document.activeElement.id), 'rider-input');
  await h.page.keyboard.type('ada');
  await h.page.keyboard.press('Enter');
  await footerReads(h, 'Rider name: ADA');
  assert.equal(await h.page.evaluate(() => document.activeElement.id), 'rider');
  await h.page.keyboard.press(' ');
  await h.page.keyboard.type('X');
  await h.page.keyboard.press('Escape');
  assert.equal(await h.page.textContent('#rider-name'), 'ADA');
  await h.page.keyboard.press(' ');
  await h.page.keyboard.press('Tab');
  assert.deepEqual(await h.page.evaluate(() => [riderEditing, document.activeElement.id !== 'rider-input']), [false, true], 'Tab leaves the field');
  assert.match(await h.page.evaluate(() => $('rider').getAttribute('aria-labelledby')), /rider-name/);

  // Tabs: Enter and Space choose one.
  await h.page.focus('#tabs [data-tab="display"]');
  await h.page.keyboard.press('Enter');
  assert.deepEqual(await h.page.evaluate(ariaState, '#tabs [data-tab="display"]'), { checked: null, selected: 'true', focused: true });
  await h.page.keyboard.press('Shift+Tab');
  await h.page.focus('#tabs [data-tab="graphics"]');
  await h.page.keyboard.press(' ');
  assert.equal(await h.page.evaluate(() => $('rows').querySelector('[data-row="scale"]') !== null), true);

  // Segments: Space and Enter choose; the focus stays on the chosen one.
  const aspect = (value) => `#rows [data-row="VKT_ASPECT"] [role="radio"][data-value="${value}"]`;
  const choices = await h.page.$$eval('#rows [data-row="VKT_ASPECT"] [role="radio"]', (all) => all.map((b) => b.getAttribute('data-value')));
  const current = await h.page.$eval('#rows [data-row="VKT_ASPECT"] [aria-checked="true"]', (b) => b.getAttribute('data-value'));
  const others = choices.filter((c) => c !== current);
  for (const [key, value] of [
    [' ', others[0]],
    ['Enter', current],
  ]) {
    await h.page.focus(aspect(value));
    await h.page.keyboard.press(key);
    await h.page.waitForFunction((s) => document.querySelector(s).getAttribute('aria-checked') === 'true', aspect(value));
    assert.equal((await h.page.evaluate(ariaState, aspect(value))).focused, true, `${key} on a segment keeps the focus`);
  }

  // A switch: Space and Enter flip it.
  const vsync = '#rows [data-row="vsync"] [role="switch"]';
  const was = (await h.page.evaluate(ariaState, vsync)).checked;
  await h.page.focus(vsync);
  await h.page.keyboard.press(' ');
  await h.page.waitForFunction(([s, w]) => document.querySelector(s).getAttribute('aria-checked') !== w, [vsync, was]);
  await h.page.keyboard.press('Enter');
  await h.page.waitForFunction(([s, w]) => document.querySelector(s).getAttribute('aria-checked') === w, [vsync, was]);
  assert.equal((await h.page.evaluate(ariaState, vsync)).focused, true);

  // A stepped setting: Enter on "+", Space on "−".
  const brightness = () => h.page.textContent('#rows [data-row="brightness"] .value');
  const before = await brightness();
  await h.page.focus('#rows [data-row="brightness"] button[aria-label="Brightness: more"]');
  await h.page.keyboard.press('Enter');
  await waitFor(async () => (await brightness()) !== before);
  await h.page.focus('#rows [data-row="brightness"] button[aria-label="Brightness: less"]');
  await h.page.keyboard.press(' ');
  await waitFor(async () => (await brightness()) === before);

  // A list: the arrow keys choose the next entry, which is saved.
  const fps = '#rows [data-row="fps"] select';
  const first = await h.page.$eval(fps, (s) => s.value);
  await h.page.focus(fps);
  await h.page.keyboard.press('ArrowDown');
  const next = await h.page.$eval(fps, (s) => s.value);
  assert.notEqual(next, first);
  await waitFor(() => saves().includes(`fps=${next}`));

  // The Controls tab: Tab round its 70-odd controls; a slot waits on Enter and binds the next key;
  // Space starts a wait that Escape gives up, and Tab moves on again.
  await showTab(h, 'controls');
  await h.page.waitForSelector('#rows .slot');
  await rounds('Settings, controls tab');
  await h.page.focus('#rows button.slot[aria-label="Circle main: C"]');
  await h.page.keyboard.press('Enter');
  await h.page.waitForSelector('#rows button.slot[aria-label="Circle main: Press a key…"]');
  const focusedLabel = () => h.page.evaluate(() => document.activeElement.getAttribute('aria-label'));
  assert.equal(await focusedLabel(), 'Circle main: Press a key…', 'the focus stays on the slot as Clear appears beside it');
  await h.page.keyboard.press('KeyK');
  await h.page.waitForSelector('#rows button.slot[aria-label="Circle main: K"]');
  assert.equal(await focusedLabel(), 'Circle main: K', 'and when it goes');
  await h.page.focus('#rows button.slot[aria-label="Square main: Z"]');
  await h.page.keyboard.press(' ');
  await h.page.waitForFunction(() => bind.capture !== null);
  await h.page.keyboard.press('Escape');
  assert.equal(await h.page.evaluate(() => bind.capture), null);
  const from = await h.page.evaluate(() => describe(document.activeElement));
  await h.page.keyboard.press('Tab');
  assert.notEqual(await h.page.evaluate(() => describe(document.activeElement)), from);
  assert.deepEqual(h.errors, []);
});

test('at 200 % zoom nothing a player needs is cut off: every control can be scrolled into view, no text leaves its box', async (t) => {
  const source = await releaseSource({ notes: NOTES, published: '2026-03-05T12:00:00Z' });
  t.after(() => source.close());
  // A 960 x 600 window at 200 %: 480 x 300 CSS pixels, drawn at twice the density.
  const h = await openPlay({
    viewport: { width: 480, height: 300 },
    deviceScaleFactor: 2,
    env: { VKT_UPDATE_URL: source.url },
    settings: { auto_update: 'ask' },
  });
  t.after(() => h.close());
  await h.page.emulateMedia({ reducedMotion: 'reduce' });
  const check = async (name, file) => {
    await ensureChecks(h);
    const cut = await h.page.evaluate(() => unreachableControls());
    const spilled = await h.page.evaluate(overflowing);
    await h.screenshot(`a11y-zoom-${file}`);
    assert.deepEqual(cut.concat(spilled), [], `${name} at 200 %`);
    const count = await h.page.evaluate(() => focusableControls().length);
    t.diagnostic(`${name} at 200 %: all ${count} controls can be brought into view, no text cut off`);
  };

  await h.page.waitForFunction(() => state.updateStage === 'available');
  await check('first run', 'first-run');
  await h.launcher.call('save_setting', { key: 'iso', value: discImage('reference') });
  await restart(h);
  await h.page.waitForFunction(() => state.updateStage === 'available' && !$('news').hidden);
  await check('ready view, update available', 'ready');
  await h.page.evaluate(() =>
    fail(t('footer.handoffStuck') + ' More: https://github.com/velmoor-quenra/velmoor-quenra/wiki', {
      label: t('footer.tryAgain'),
      icon: 'i-play',
      run: () => play(),
    }),
  );
  await check('footer error with its fix', 'error');
  await h.page.click('#dismiss');
  for (const id of ['graphics', 'controls', 'online']) {
    await showTab(h, id);
    if (id === 'controls') await h.page.waitForSelector('#rows .slot');
    await check(`Settings, ${id} tab`, `settings-${id}`);
  }
  // The bindings' device choice, wider than the line beside its label, goes under it.
  await showTab(h, 'controls');
  await h.page.waitForSelector('#rows .slot');
  await h.page.evaluate(() => document.querySelector('#rows .seg[aria-label="Bindings"]').closest('.row').scrollIntoView());
  await h.screenshot('a11y-zoom-settings-bindings');
  await h.page.click('#nav-notes');
  await check('Patch notes', 'notes');
  h.snapshot = { caps: PHONE_CAPS };
  await restart(h);
  await h.page.click('#nav-help');
  await check("Help page with a phone's capabilities", 'help');
  assert.deepEqual(h.errors, []);
});

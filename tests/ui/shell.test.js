// The page's skeleton, its helpers and its page-wide input conventions, in the real page.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openPage, started, closeBrowser, UI } = require('./harness');
const { prepare: prepareGame } = require('./helpers');

test.after(closeBrowser);

const english = JSON.parse(fs.readFileSync(path.join(UI, 'lang', 'en.json'), 'utf8'));
const japanese = JSON.parse(fs.readFileSync(path.join(UI, 'lang', 'ja.json'), 'utf8'));

test('the skeleton: scripts in order, every key marked in the markup exists in English', async () => {
  const h = await openPage({ shell: false, separate: true });
  try {
    const got = await h.page.evaluate(() => ({
      head: Array.from(document.head.querySelectorAll('script'), (s) => s.getAttribute('src')),
      body: Array.from(document.body.querySelectorAll('script'), (s) => s.getAttribute('src')),
      keys: Array.from(document.querySelectorAll('[data-i18n], [data-i18n-aria], [data-i18n-title]'), (n) =>
        ['data-i18n', 'data-i18n-aria', 'data-i18n-title'].map((a) => n.getAttribute(a)).filter(Boolean),
      ).flat(),
      symbols: Array.from(document.querySelectorAll('symbol'), (s) => s.id),
      uses: Array.from(document.querySelectorAll('use'), (u) => u.getAttribute('href').slice(1)),
      page: document.body.dataset.page,
    }));
    assert.deepEqual(got.head, ['boot.js']);
    assert.deepEqual(got.body, [
      'i18n.js',
      'bridge.js',
      'disc_flow.js',
      'steps.js',
      'state.js',
      'footer.js',
      'rider.js',
      'play_page.js',
      'disc_import.js',
      'updates.js',
      'notes.js',
      'help.js',
      'stick.js',
      'controls.js',
      'settings_rows.js',
      'settings_table.js',
      'pad.js',
      'main.js',
    ]);
    assert.deepEqual(got.keys.filter((k) => !(k in english)), []);
    assert.equal(got.symbols.length, 20);
    assert.deepEqual(got.uses.filter((u) => !got.symbols.includes(u)), []);
    assert.equal(got.page, 'play');
  } finally {
    await h.close();
  }
});

// The top-level names ui/'s scripts declare (as the lint reads them).
function pageNames() {
  const TOP_LEVEL = /^(?:async\s+)?(?:function\*?|const|let|var|class)\s+([A-Za-z_$][\w$]*)/gm;
  return fs
    .readdirSync(UI)
    .filter((file) => file.endsWith('.js'))
    .flatMap((file) => Array.from(fs.readFileSync(path.join(UI, file), 'utf8').matchAll(TOP_LEVEL), (m) => m[1]));
}

test('the scripts joined into one file, as the window serves them, start the same page as the separate files', async () => {
  const names = pageNames();
  const pages = [];
  for (const separate of [true, false]) {
    const h = await openPage({
      separate,
      prepare: async (harness) => {
        await prepareGame(harness, {});
        // The checks after the start answer at their own time: held, both pages show them asked.
        harness.hold('check_update');
        harness.hold('server_status');
      },
    });
    try {
      await started(h);
      await h.page.waitForFunction(() => document.getElementById('status').textContent !== '');
      pages.push(
        await h.page.evaluate((list) => {
          const scripts = Array.from(document.scripts, (s) => s.getAttribute('src'));
          const body = document.body.cloneNode(true);
          // The script elements and the line breaks after them, whose number differs.
          for (const script of Array.from(body.querySelectorAll('script'))) {
            const after = script.nextSibling;
            if (after && after.nodeType === 3 && !after.textContent.trim()) after.remove();
            script.remove();
          }
          const kinds = list.map((name) => {
            try {
              return typeof (0, eval)(name);
            } catch (error) {
              return error.name;
            }
          });
          return {
            scripts,
            body: body.outerHTML,
            root: document.documentElement.className + ' ' + document.documentElement.lang,
            focus: document.activeElement.id,
            kinds,
            started: vktBoot.started,
          };
        }, names),
      );
      pages[pages.length - 1].calls = h.calls();
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  }
  const [separate, joined] = pages;
  assert.equal(separate.scripts.length, 19);
  assert.deepEqual(joined.scripts, ['boot.js', 'scripts.js']);
  assert.ok(!separate.kinds.includes('undefined') && !separate.kinds.includes('ReferenceError'), 'every name declared');
  for (const key of ['body', 'root', 'focus', 'kinds', 'started', 'calls']) assert.deepEqual(joined[key], separate[key], key);
});

test('el, icon and replaceKids build what the later scripts draw', async () => {
  const h = await openPage({ shell: false });
  try {
    const got = await h.page.evaluate(() => {
      let clicks = 0;
      const node = el(
        'button',
        { class: 'btn quiet', onclick: () => clicks++, disabled: false, hidden: null, 'aria-pressed': true, tabindex: 0 },
        'a',
        null,
        undefined,
        ['b', el('b', null, 'c'), null],
        icon('i-x', 'big'),
      );
      node.click();
      const box = el('div', null, 'old', el('span', null, 'old'));
      replaceKids(box, 'new ', el('i', null, 'kid'), null, ['x']);
      return {
        html: node.outerHTML,
        clicks,
        box: box.innerHTML,
      };
    });
    assert.deepEqual(got, {
      html:
        '<button class="btn quiet" aria-pressed="" tabindex="0">ab<b>c</b>' +
        '<svg class="i big" aria-hidden="true" focusable="false"><use href="#i-x"></use></svg></button>',
      clicks: 1,
      box: 'new <i>kid</i>x',
    });
  } finally {
    await h.close();
  }
});

test('keys show the focus outline, a pointer press hides it; the context menu belongs to text', async () => {
  const h = await openPage();
  try {
    await started(h);
    const kbd = () => h.page.evaluate(() => document.documentElement.classList.contains('kbd'));
    assert.equal(await kbd(), false);
    await h.page.keyboard.press('Tab');
    assert.equal(await kbd(), true);
    await h.page.mouse.click(500, 300);
    assert.equal(await kbd(), false);

    const menus = await h.page.evaluate(() => {
      const open = (target) => !target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
      return { page: open($('home-title')), field: open($('rider-input')), notes: open($('notes-body').firstChild) };
    });
    assert.deepEqual(menus, { page: true, field: false, notes: false });
  } finally {
    await h.close();
  }
});

test('the desktop start: title bar shown with its buttons working, the rest by the capabilities', async () => {
  const h = await openPage();
  try {
    await started(h);
    const got = await h.page.evaluate(() => ({
      titlebar: document.querySelector('.titlebar').hidden,
      notes: $('nav-notes').hidden,
      help: $('nav-help').hidden,
      kofi: $('kofi').hidden,
      touch: document.documentElement.classList.contains('touch'),
    }));
    assert.deepEqual(got, { titlebar: false, notes: false, help: true, kofi: false, touch: false });
    await h.page.click('#win-min');
    await h.page.mouse.move(400, 16);
    await h.page.mouse.down();
    await h.page.mouse.up();
    await h.page.click('#win-close');
    // Moving the window from the title bar is the shell's own work, not the page's.
    assert.deepEqual(h.windowOps, ['minimize', 'close']);
  } finally {
    await h.close();
  }
});

test('the harness answers the file dialog and reports what the opener was asked to open', async () => {
  const h = await openPage();
  try {
    await started(h);
    const missing = `${h.dir}/nowhere.iso`;
    const outcome = (name, args) =>
      h.page.evaluate(([n, a]) => bridge.call(n, a).then((value) => ({ value }), (error) => ({ error })), [name, args]);
    assert.deepEqual(await outcome('pick_disc', {}), { value: null }, 'cancelled');
    h.answerDialog(missing);
    // A sentence the launcher knows comes with its coded form, the English text as its message.
    assert.deepEqual(await outcome('pick_disc', {}), {
      error: { code: 'native.disc.gone', params: {}, message: "The file isn't there any more." },
    });
    assert.equal(h.sent.filter((c) => c.call === 'pick_disc')[1].args.path, missing);
    await outcome('open_link', { url: 'discord' });
    await h.launcher.call('snapshot');
    assert.equal(h.opened().length, 1);
    assert.match(h.opened()[0], /^https:\/\//);
  } finally {
    await h.close();
  }
});


// What a player could see of the page: elements shown on screen with words, or controls.
function seen() {
  const shown = (node) => {
    const style = getComputedStyle(node);
    const box = node.getBoundingClientRect();
    return style.visibility === 'visible' && box.width > 0 && box.height > 0;
  };
  const words = (node) => Array.from(node.childNodes).some((kid) => kid.nodeType === 3 && kid.textContent.trim());
  return Array.from(document.querySelectorAll('body *'))
    .filter((node) => shown(node) && (words(node) || node.matches('button, input, select, svg')))
    .map((node) => node.id || node.className || node.tagName);
}

const REGIONS = ['.rail', '.main', '.foot'];

test('until the start is done only the regions show their colours, then the real view in the player language', async () => {
  let releaseSchema;
  const h = await openPage({
    languages: ['ja-JP', 'ja'],
    // The stand-in game in its folder, so that the first view's button can take the focus.
    prepare: async (harness) => {
      await prepareGame(harness, {});
      releaseSchema = harness.hold('settings_schema');
    },
  });
  try {
    await h.page.waitForFunction(() => document.readyState === 'complete');
    await h.page.waitForTimeout(200);
    const colours = (regions) => regions.map((selector) => getComputedStyle(document.querySelector(selector)).backgroundColor);
    const waiting = await h.page.evaluate(seen);
    const shell = await h.page.evaluate(colours, REGIONS);
    await h.screenshot('start-shell-960x600');
    assert.equal(await h.page.evaluate(() => vktBoot.started), false);
    assert.deepEqual(waiting, []);

    releaseSchema();
    await started(h);
    assert.deepEqual(await h.page.evaluate(colours, REGIONS), shell);
    const real = await h.page.evaluate(seen);
    assert.ok(real.includes('first-title') && real.includes('primary'), JSON.stringify(real));
    assert.equal(await h.page.evaluate(() => $('first-title').textContent), japanese['home.first.title']);
    assert.equal(await h.page.evaluate(() => document.activeElement.id), 'primary');
  } finally {
    await h.close();
  }
});

test('Tab past the last control comes round to the first, Shift+Tab the other way, with no stop between', async () => {
  const h = await openPage({ prepare: (harness) => prepareGame(harness, {}) });
  try {
    await started(h);
    const order = await h.page.evaluate(() => tabStops().map((node) => node.id || node.getAttribute('data-page') || node.tagName));
    assert.equal(order[order.length - 1], 'primary');
    await h.page.focus('#primary');
    await h.page.keyboard.press('Tab');
    assert.equal(await h.page.evaluate(() => tabStops().indexOf(document.activeElement)), 0);
    await h.page.keyboard.press('Shift+Tab');
    assert.equal(await h.page.evaluate(() => document.activeElement.id), 'primary');
  } finally {
    await h.close();
  }
});

test("a rider name of the rule's full length fits the card and its field, in the widest letters", async () => {
  const h = await openPage({ prepare: (harness) => prepareGame(harness, {}) });
  try {
    await started(h);
    for (const name of ['WWWWWWWWWWWW', 'MMMMMM MMMMM', 'AB-CD9 XYZ12']) {
      await h.page.click('#rider');
      await h.page.keyboard.type(name);
      const field = await h.page.evaluate(() => {
        const input = $('rider-input');
        input.setSelectionRange(0, 0);
        return { value: input.value, scrolled: input.scrollWidth > input.clientWidth };
      });
      assert.deepEqual(field, { value: name, scrolled: false }, `${name} in the field`);
      await h.page.keyboard.press('Enter');
      await h.page.waitForFunction((n) => $('rider-name').textContent === n, name);
      const card = await h.page.evaluate(() => {
        const line = $('rider-name');
        const lineHeight = parseFloat(getComputedStyle(line).lineHeight);
        return { cut: line.scrollWidth > line.clientWidth || line.scrollHeight > line.clientHeight, lines: Math.round(line.clientHeight / lineHeight) };
      });
      assert.equal(card.cut, false, `${name} on the card`);
      assert.ok(card.lines <= 2, `${name}: ${card.lines} lines`);
      await h.screenshot(`rider-full-name-${name.replace(/ /g, '_')}`);
    }
  } finally {
    await h.close();
  }
});

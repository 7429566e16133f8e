// What the page's tests stand on, beside the harness: disc images made with xorriso (the reference
// disc, another release, a dump whose files differ), the stand-in game in the launcher's game folder,
// a race server on loopback, a page opened on a game folder prepared through the real native side,
// what the footer shows, and waiting for a condition.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { openPage, started, ROOT, LAUNCHER } = require('./harness');

const TOOLS = path.join(ROOT, 'tools', 'reference-disc');
const STAND_IN = process.env.VKT_STANDIN_EXE || path.join(path.dirname(LAUNCHER), '..', 'tools', 'stand-in-game', 'vkt.exe');

const images = fs.mkdtempSync(path.join(os.tmpdir(), 'vkt-play-discs-'));
process.on('exit', () => fs.rmSync(images, { recursive: true, force: true }));

function xorriso(folder, image) {
  execFileSync('xorriso', ['-as', 'mkisofs', '-quiet', '--norock', '-V', 'QVUS_40418', '-sysid', 'PLAYSTATION', '-o', image, folder], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
}

// Each kind: how its files differ from the reference disc's.
const KINDS = {
  reference: () => {},
  // The European release: its SYSTEM.CNF boots another file.
  other: (files) => fs.writeFileSync(path.join(files, 'SYSTEM.CNF'), 'BOOT2 = cdrom0:\\QVES_518.70;1\r\nVER = 1.00\r\n'),
  // A bad dump: the USA disc's boot file, but one data file changed.
  modified: (files) => fs.writeFileSync(path.join(files, 'DATA', 'BIKES', 'DECALS.BIN'), 'x'),
  // A modified dump big enough that its online check is still running when another image is chosen.
  big: (files) => {
    const big = fs.openSync(path.join(files, 'DATA', 'FILLER.BIN'), 'w');
    const block = Buffer.alloc(1 << 20, 7);
    for (let i = 0; i < 384; i += 1) fs.writeSync(big, block);
    fs.closeSync(big);
  },
};

// A disc image of one kind (made once per test run), as an absolute path.
function discImage(kind, name) {
  const image = path.join(images, (name || kind) + '.iso');
  if (fs.existsSync(image)) return image;
  const files = fs.mkdtempSync(path.join(images, 'files-'));
  execFileSync(path.join(TOOLS, 'make-files'), [files]);
  KINDS[kind](files);
  xorriso(files, image);
  fs.rmSync(files, { recursive: true, force: true });
  return image;
}

// A race server on 127.0.0.1 answering the lobby list; `answer` is { status, body } or a JSON value.
async function raceServer() {
  const race = { answer: { lobbies: [] }, asked: 0 };
  const server = http.createServer((request, response) => {
    race.asked += 1;
    const answer = race.answer;
    const plain = answer && answer.status !== undefined;
    response.writeHead(plain ? answer.status : 200, { 'content-type': 'application/json' });
    response.end(plain ? answer.body || '' : JSON.stringify(answer));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  race.url = `ws://127.0.0.1:${server.address().port}/`;
  race.close = () => new Promise((resolve) => server.close(resolve));
  return race;
}

// The settings of a folder whose launcher never checks for updates, so that a check answering
// during a test can't change the footer.
const NO_UPDATES = Object.freeze({ auto_update: 'off' });

// Opens the page on a game folder prepared through the native side before the page loads: the
// stand-in game is put in the folder (unless `game` is false), `settings` are saved to vkt.ini,
// `played` is the play time in seconds so far. options.init(harness), when given, runs first (a
// script the page must have before its own, say).
async function openPlay(options = {}) {
  const h = await openPage({
    ...options,
    prepare: async (harness) => {
      if (options.init) await options.init(harness);
      await prepare(harness, options);
    },
  });
  try {
    await started(h);
  } catch (error) {
    await h.close();
    throw error;
  }
  return h;
}

async function prepare(h, options) {
  const game = h.launcher.gameDir;
  if (options.game !== false) fs.copyFileSync(STAND_IN, path.join(game, 'vkt.exe'));
  if (options.played !== undefined) {
    fs.mkdirSync(path.join(game, 'saves'), { recursive: true });
    fs.writeFileSync(path.join(game, 'saves', 'playtime.txt'), String(options.played));
  }
  for (const [key, value] of Object.entries(options.settings || {})) {
    const answer = await h.launcher.call('save_setting', { key, value });
    if (!answer.ok) throw new Error(`save_setting ${key}: ${answer.error}`);
  }
}

// Loads the page again on the same native side and waits for its start; the logs of calls start
// empty with it.
async function restart(h) {
  h.asked.length = 0;
  h.sent.length = 0;
  await h.page.reload();
  await started(h);
}

// What the footer shows: the status line's words and lead mark, and each visible button.
function footerView() {
  const button = (id) => {
    const node = $(id);
    if (node.hidden) return null;
    const symbol = node.querySelector('use');
    return {
      text: node.textContent.trim(),
      icon: symbol ? symbol.getAttribute('href').slice(1) : null,
      disabled: node.disabled,
      solid: !node.classList.contains('quiet'),
    };
  };
  const mark = $('status').querySelector('.line > .i, .line > .dot');
  return {
    status: $('status').textContent.trim(),
    mark: mark ? (mark.tagName === 'SPAN' ? 'dot ' : 'icon ') + mark.getAttribute('class') : null,
    secondary: button('secondary'),
    danger: button('danger'),
    dismiss: !$('dismiss').hidden,
    primary: button('primary'),
  };
}

// Waits until the footer's status line reads `text` (a string or a pattern).
async function footerReads(h, text) {
  const source = text instanceof RegExp ? { pattern: text.source } : { text };
  await h.page.waitForFunction((want) => {
    const words = $('status').textContent.trim();
    return want.pattern ? new RegExp(want.pattern).test(words) : words === want.text;
  }, source);
}

// Waits until condition() (which may return a promise) is true, checking every 25 ms; fails after ms.
async function waitFor(condition, ms = 10000) {
  const end = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error('timed out waiting');
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// The commands the page sent from the `from`th on.
function callsFrom(h, from) {
  return h.calls().slice(from);
}

// The text of vkt.ini in the launcher's game folder (its data folder as a portable copy).
function settingsText(h) {
  return fs.readFileSync(path.join(h.launcher.gameDir, 'vkt.ini'), 'utf8');
}

// The stand-in game's starts, one record each.
function gameStarts(h) {
  const file = path.join(h.launcher.gameDir, 'standin-record.jsonl');
  if (!fs.existsSync(file)) return [];
  return fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

module.exports = {
  discImage,
  prepare,
  raceServer,
  openPlay,
  restart,
  footerView,
  footerReads,
  waitFor,
  callsFrom,
  settingsText,
  gameStarts,
  STAND_IN,
  NO_UPDATES,
};

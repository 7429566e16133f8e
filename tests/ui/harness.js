// The page test harness: the real page (ui/) served on loopback, in Debian's headless Chromium,
// talking to a real `velmoor-quenra --stdio` on a temporary game folder through an injected
// window.__VKT_SHELL__. Tests can answer the file dialog, hold a call unanswered, and read what the
// opener was asked to open.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..');
const UI = path.join(ROOT, 'ui');
const LAUNCHER = process.env.VKT_LAUNCHER_EXE || path.join(ROOT, 'build', 'dev', 'src', 'velmoor-quenra');
const SCREENSHOTS = path.join(ROOT, 'build', 'ui-screenshots');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.md': 'text/plain; charset=utf-8',
};

// The page as the window serves it: index.html with its body's scripts joined into one file, made
// by the build's own cmake/page_bundle.cmake from ui/ (once per process) or, when a test replaces
// index.html or one of ui/'s scripts, from a copy of ui/'s top-level files with its replacements.
// Returns the folder holding the made index.html and joined file, and whether it is the test's own.
let joinedUi = null;

function joinedPage(files) {
  const replaced = Object.keys(files).filter((name) => /^[^/]+\.(?:js|html)$/.test(name) && fs.existsSync(path.join(UI, name)));
  if (!replaced.length && joinedUi) return { dir: joinedUi, own: false };
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vkt-joined-'));
  let from = UI;
  if (replaced.length) {
    from = path.join(dir, 'ui');
    fs.mkdirSync(from);
    for (const name of fs.readdirSync(UI).filter((n) => /\.(?:js|html)$/.test(n))) fs.copyFileSync(path.join(UI, name), path.join(from, name));
    for (const name of replaced) fs.writeFileSync(path.join(from, name), files[name].body || '');
  }
  const made = spawnSync('cmake', [`-DUI=${from}`, `-DOUTPUT=${dir}`, '-P', path.join(ROOT, 'cmake', 'page_bundle.cmake')], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`cmake/page_bundle.cmake failed: ${made.stderr}`);
  if (replaced.length) return { dir, own: true };
  joinedUi = dir;
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return { dir, own: false };
}

// Serves ui/ on 127.0.0.1. `files` replaces single paths: { 'lang/fr.json': { status, body } }.
// Unless `separate`, index.html and the joined scripts' file are served as the window serves them.
function serve(files = {}, { separate = false } = {}) {
  const joined = separate ? null : joinedPage(files);
  const server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
    if (name === '') name = 'index.html';
    const made = joined && /^[\w.-]+$/.test(name) && fs.existsSync(path.join(joined.dir, name)) ? path.join(joined.dir, name) : null;
    const override = files[name];
    if (override && !made) {
      response.writeHead(override.status || 200, { 'content-type': TYPES[path.extname(name)] || 'text/plain' });
      response.end(override.body || '');
      return;
    }
    const file = made || path.resolve(UI, name);
    if (!(made || file.startsWith(UI + path.sep)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, { 'content-type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const close = async () => {
        await new Promise((r) => server.close(r));
        if (joined && joined.own) fs.rmSync(joined.dir, { recursive: true, force: true });
      };
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close });
    });
  });
}

// A real `velmoor-quenra --stdio` on its own game folder, with VKT_* and APPDATA cleared.
class Launcher {
  constructor(dir, env = {}) {
    this.gameDir = path.join(dir, 'game');
    fs.mkdirSync(this.gameDir, { recursive: true });
    const clean = Object.fromEntries(
      Object.entries(process.env).filter(([k]) => !k.startsWith('VKT_') && k !== 'APPDATA'),
    );
    this.child = spawn(LAUNCHER, ['--stdio'], {
      cwd: dir,
      // The race server is a refused loopback port unless a test gives its own: never the real one.
      env: { ...clean, VKT_GAME_DIR: this.gameDir, XDG_DATA_HOME: path.join(dir, 'xdg'), VKT_NET_SERVER: 'ws://127.0.0.1:9', ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.nextId = 1;
    this.waiting = new Map();
    this.onEvent = () => {};
    this.stderr = [];
    // A launcher that could not be started at all (being relinked, say) sends no 'exit': its
    // 'error' ends it too, so closing never waits for ever.
    this.exited = new Promise((resolve) => {
      this.child.on('exit', resolve);
      this.child.on('error', resolve);
    });
    this.child.on('error', (error) => {
      for (const { reject } of this.waiting.values()) reject(error);
    });
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => this.receive(line));
    readline.createInterface({ input: this.child.stderr }).on('line', (line) => this.stderr.push(line));
  }

  receive(line) {
    const message = JSON.parse(line);
    if (message.event !== undefined) {
      this.onEvent(message.event, message.payload);
      return;
    }
    const answer = this.waiting.get(message.id);
    if (!answer) return;
    this.waiting.delete(message.id);
    answer.resolve(message);
  }

  // One call; resolves with the host's answer line ({ok, value} or {ok, error}).
  call(name, args) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.child.stdin.write(JSON.stringify({ id, call: name, args: args || {} }) + '\n');
    });
  }

  // What the opener was asked to open, in order.
  opened() {
    return this.stderr.filter((l) => l.startsWith('open ')).map((l) => l.slice(5));
  }

  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 3000);
    await this.exited;
    clearTimeout(timer);
  }
}

let browserPromise = null;

function browser() {
  if (!browserPromise) {
    browserPromise = chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      chromiumSandbox: false,
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--no-first-run',
        '--disable-sync',
        '--disable-quic',
      ],
    });
  }
  return browserPromise;
}

async function closeBrowser() {
  if (!browserPromise) return;
  const b = await browserPromise;
  browserPromise = null;
  await b.close();
}

// Runs in the page before its scripts: the desktop shell's bridge, forwarded to the harness. Calls
// and window operations go out through the DevTools binding __vktSend as one JSON text each; the
// harness answers with __vktAnswer and sends events with __vktDeliver, one plain expression each,
// in the order it has them, as the window's one channel does.
function injectShell() {
  const listeners = {};
  const waiting = new Map();
  let nextId = 1;
  const send = (message) =>
    new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, resolve);
      window.__vktSend(JSON.stringify({ id, ...message }));
    });
  window.__vktAnswer = (id, answer) => {
    const resolve = waiting.get(id);
    if (!resolve) return;
    waiting.delete(id);
    resolve(answer);
  };
  window.__vktDeliver = (event, payload) => {
    for (const handler of (listeners[event] || []).slice()) handler({ event, payload });
  };
  window.__VKT_SHELL__ = {
    invoke(name, args) {
      return send({ call: name, args: args === undefined ? {} : args }).then((answer) =>
        answer.ok
          ? answer.value
          : Promise.reject(answer.code ? { code: answer.code, params: answer.params || {}, message: answer.error } : answer.error),
      );
    },
    listen(event, handler) {
      (listeners[event] = listeners[event] || []).push(handler);
      return Promise.resolve(() => {
        const list = listeners[event];
        list.splice(list.indexOf(handler), 1);
      });
    },
    window: {
      minimize: () => send({ window: 'minimize' }),
      close: () => send({ window: 'close' }),
      startDrag: () => send({ window: 'startDrag' }),
    },
  };
}

// Opens the page. Options: viewport, shell (false: no __VKT_SHELL__, the page waits for the message
// bridge), files (served instead of ui/'s), languages (the device's, in order), env (for the host),
// userAgent, deviceScaleFactor, snapshot (members laid over the native side's snapshot answers, as a
// phone or tablet host would send them; harness.snapshot can be changed later), prepare (an async
// function given the harness before the page loads, to set its game folder up through the native side),
// separate (the page's scripts as ui/ holds them, one file each, instead of joined as the window serves them).
async function openPage(options = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vkt-page-'));
  const server = await serve(options.files, { separate: options.separate });
  const launcher = options.shell === false ? null : new Launcher(dir, options.env);
  const context = await (await browser()).newContext({
    viewport: options.viewport || { width: 960, height: 600 },
    userAgent: options.userAgent,
    // deviceScaleFactor: 2 with half the window's CSS size is the page at 200 % zoom.
    deviceScaleFactor: options.deviceScaleFactor,
  });
  const page = await context.newPage();
  const harness = {
    page,
    launcher,
    dir,
    url: server.url,
    asked: [], // the commands the page called, in order, held or not
    sent: [], // the calls forwarded to the native side, in order: { call, args }
    windowOps: [],
    errors: [],
    held: new Map(),
    dialog: undefined,
    snapshot: options.snapshot, // members laid over every snapshot answer: caps, last_exit, ...
  };
  page.on('pageerror', (error) => harness.errors.push(error));

  if (options.languages) {
    await page.addInitScript((languages) => {
      Object.defineProperty(navigator, 'languages', { get: () => languages.slice() });
      Object.defineProperty(navigator, 'language', { get: () => languages[0] });
    }, options.languages);
  }
  if (launcher) {
    // A DevTools binding answered with plain expressions: Playwright's own exposeBinding answers
    // through its evaluation helpers, which each new page compiles first, and that would weigh on
    // every start the tests and the benchmarks see, which the window's bridge does not.
    const cdp = await context.newCDPSession(page);
    const run = (expression, contextId) => cdp.send('Runtime.evaluate', { expression, contextId }).catch(() => {});
    const answerCall = async (name, args) => {
      harness.asked.push(name);
      const hold = harness.held.get(name);
      if (hold) await hold.gate;
      const forwarded = { ...args };
      if (name === 'pick_disc' && harness.dialog !== undefined && harness.dialog !== null) forwarded.path = harness.dialog;
      harness.sent.push({ call: name, args: forwarded });
      const answer = await launcher.call(name, forwarded);
      if (name === 'snapshot' && answer.ok && harness.snapshot) return { ...answer, value: { ...answer.value, ...harness.snapshot } };
      return answer;
    };
    cdp.on('Runtime.bindingCalled', async ({ name, payload, executionContextId }) => {
      if (name !== '__vktSend') return;
      const message = JSON.parse(payload);
      let answer = { ok: true, value: null };
      if (message.window) harness.windowOps.push(message.window);
      else answer = await answerCall(message.call, message.args);
      run(`window.__vktAnswer(${message.id}, ${JSON.stringify(answer)})`, executionContextId);
    });
    await cdp.send('Runtime.enable');
    await cdp.send('Runtime.addBinding', { name: '__vktSend' });
    launcher.onEvent = (event, payload) => {
      run(`window.__vktDeliver && window.__vktDeliver(${JSON.stringify(event)}, ${payload === undefined ? 'undefined' : JSON.stringify(payload)})`);
    };
    await page.addInitScript(injectShell);
  }

  // Holds every later call of this command until the returned function is called.
  harness.hold = (name) => {
    let release;
    const gate = new Promise((resolve) => {
      release = resolve;
    });
    const hold = {
      gate,
      release: () => {
        if (harness.held.get(name) === hold) harness.held.delete(name);
        release();
      },
    };
    harness.held.set(name, hold);
    return hold.release;
  };
  // The file dialog's answer for the next pick_disc calls (null: the player cancels).
  harness.answerDialog = (file) => {
    harness.dialog = file;
  };
  harness.calls = () => harness.sent.map((c) => c.call);
  harness.opened = () => (launcher ? launcher.opened() : []);
  // Saves a screenshot as build/ui-screenshots/<name>.png.
  harness.screenshot = async (name) => {
    fs.mkdirSync(SCREENSHOTS, { recursive: true });
    const file = path.join(SCREENSHOTS, name + '.png');
    await page.screenshot({ path: file });
    return file;
  };
  harness.close = async () => {
    for (const hold of Array.from(harness.held.values())) hold.release();
    await context.close();
    if (launcher) await launcher.close();
    await server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  };

  try {
    if (options.prepare) {
      // Its first answer comes once the native side's start-up (which creates vkt.ini) is done.
      if (launcher) await launcher.call('snapshot');
      await options.prepare(harness);
    }
    await page.goto(server.url + (options.path || 'index.html'));
  } catch (error) {
    await harness.close();
    throw error;
  }
  return harness;
}

// Waits until the page's start has finished (or the safety net stopped it).
async function started(harness) {
  await harness.page.waitForFunction(() => window.vktBoot && (window.vktBoot.started || window.vktBoot.stopped));
}

module.exports = { openPage, started, closeBrowser, serve, Launcher, LAUNCHER, ROOT, UI, SCREENSHOTS };

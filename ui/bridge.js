// The page's one way to the native side: the desktop shell's call bridge or, on phone and tablet
// hosts, the message bridge; both behind the handoff gate that orders settings writes before a
// handoff. Also the small DOM helpers every later script uses. Runs on the page's script thread.

// The element with this id.
function $(id) {
  return document.getElementById(id);
}

function appendKids(node, kids) {
  for (const kid of kids) {
    if (Array.isArray(kid)) appendKids(node, kid);
    else if (kid === null || kid === undefined || kid === false) continue;
    else node.appendChild(kid instanceof Node ? kid : document.createTextNode(String(kid)));
  }
}

// Builds an element: class sets the class name, on<event> listens, false and null are left out,
// true gives an empty attribute; children (lists flattened, null skipped) are appended as text or nodes.
function el(tag, attrs, ...kids) {
  const node = document.createElement(tag);
  for (const name of Object.keys(attrs || {})) {
    const value = attrs[name];
    if (value === false || value === null || value === undefined) continue;
    if (name === 'class') node.className = value;
    else if (name.startsWith('on') && typeof value === 'function') node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value === true ? '' : String(value));
  }
  appendKids(node, kids);
  return node;
}

const SVG_NS = 'http://www.w3.org/2000/svg';

// An SVG that draws one symbol of the page's sprite.
function icon(symbol, extra) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', extra ? 'i ' + extra : 'i');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  const use = document.createElementNS(SVG_NS, 'use');
  use.setAttribute('href', '#' + symbol);
  svg.appendChild(use);
  return svg;
}

// Empties an element and appends nodes and strings (Chromium 80 has no replaceChildren).
function replaceKids(node, ...kids) {
  while (node.firstChild) node.removeChild(node.firstChild);
  appendKids(node, kids);
  return node;
}

// The commands that write vkt.ini, and those that hand it over to another process.
const WRITES = ['save_setting', 'controls_edit'];
const HANDOFFS = ['play', 'install_update'];
const HANDOFF_WAIT_MS = 5000;

function codedError(code, params) {
  return { code, params: params || {} };
}

// A failed answer's error: the native side's English text, or, when the answer carries the
// sentence's coded form beside it, that form with the English kept as its message.
function nativeError(answer) {
  if (typeof answer.code === 'string' && answer.code !== '') {
    return { code: answer.code, params: answer.params || {}, message: answer.error };
  }
  return answer.error;
}

// Lets a handoff go only once no write and no operation is outstanding (waiting at most
// HANDOFF_WAIT_MS), and refuses writes once the handoff's command has been sent.
function handoffGate(send) {
  const gate = { pending: new Set(), changes: new Set(), operations: 0, handoff: null, sent: false };

  function wakeAll() {
    const waiting = Array.from(gate.changes);
    gate.changes.clear();
    for (const wake of waiting) wake();
  }

  function nextChange(ms) {
    return new Promise((resolve) => {
      const wake = () => {
        clearTimeout(timer);
        gate.changes.delete(wake);
        resolve();
      };
      const timer = setTimeout(wake, ms);
      gate.changes.add(wake);
    });
  }

  async function handOff(name, args) {
    const deadline = performance.now() + HANDOFF_WAIT_MS;
    while (gate.operations > 0 || gate.pending.size > 0) {
      const left = deadline - performance.now();
      if (left <= 0) throw codedError('footer.handoffStuck');
      await nextChange(left);
    }
    gate.sent = true;
    return send(name, args);
  }

  function call(name, args) {
    if (HANDOFFS.includes(name)) {
      // A second PLAY (or an update while PLAY waits) is the same handoff.
      if (gate.handoff) return gate.handoff;
      const handoff = handOff(name, args);
      const clear = () => {
        if (gate.handoff !== handoff) return;
        gate.handoff = null;
        gate.sent = false;
      };
      gate.handoff = handoff;
      handoff.then(clear, clear);
      return handoff;
    }
    if (WRITES.includes(name)) {
      if (gate.sent) return Promise.reject(codedError('footer.handoffBusy'));
      const answer = send(name, args);
      const settled = () => {
        gate.pending.delete(answer);
        wakeAll();
      };
      gate.pending.add(answer);
      answer.then(settled, settled);
      return answer;
    }
    return send(name, args);
  }

  async function operation(run) {
    if (gate.handoff) throw codedError('footer.handoffBusy');
    gate.operations += 1;
    try {
      return await run();
    } finally {
      gate.operations -= 1;
      wakeAll();
    }
  }

  return { call, operation };
}

// The desktop: the shell injected window.__VKT_SHELL__ before any page script ran.
function shellLink(shell) {
  // The shell itself moves the window from elements marked data-vkt-drag-region, so the page
  // never asks for a move (two requests for one press would fight over the pointer).
  return {
    ready: Promise.resolve(),
    send: (name, args) => new Promise((resolve, reject) => shell.invoke(name, args).then(resolve, reject)),
    on: (event, handler) =>
      new Promise((resolve, reject) => shell.listen(event, (message) => handler(message.payload)).then(resolve, reject)),
  };
}

// Phone and tablet hosts: a MessagePort handed over with the window message "vkt-bridge".
function messageLink(win) {
  const waiting = new Map();
  const handlers = new Map();
  const queue = [];
  let port = null;
  let nextId = 1;
  let opened;
  const ready = new Promise((resolve) => {
    opened = resolve;
  });

  function receive(data) {
    let message = data;
    if (typeof message === 'string') {
      try {
        message = JSON.parse(message);
      } catch (e) {
        return;
      }
    }
    if (!message || typeof message !== 'object') return;
    if (message.event !== undefined && message.event !== null) {
      // Over a copy, so a handler may remove itself while the event is delivered.
      for (const handler of (handlers.get(message.event) || []).slice()) {
        try {
          handler(message.payload);
        } catch (error) {
          setTimeout(() => {
            throw error;
          });
        }
      }
      return;
    }
    const answer = waiting.get(message.id);
    if (!answer) return;
    waiting.delete(message.id);
    if (message.ok === true) answer.resolve(message.value);
    else answer.reject(nativeError(message));
  }

  win.addEventListener('message', (event) => {
    if (port || event.data !== 'vkt-bridge' || !event.ports || !event.ports[0]) return;
    port = event.ports[0];
    port.addEventListener('message', (incoming) => receive(incoming.data));
    port.start();
    for (const text of queue.splice(0)) port.postMessage(text);
    opened();
  });

  return {
    ready,
    send(name, args) {
      const id = nextId++;
      const text = JSON.stringify({ id, call: name, args: args || {} });
      const answer = new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
      if (port) port.postMessage(text);
      else queue.push(text);
      return answer;
    },
    on(event, handler) {
      const list = handlers.get(event) || [];
      list.push(handler);
      handlers.set(event, list);
      return Promise.resolve(() => {
        const index = list.indexOf(handler);
        if (index !== -1) list.splice(index, 1);
      });
    },
  };
}

function makeBridge(win) {
  const shell = win.__VKT_SHELL__;
  const link = shell && typeof shell.invoke === 'function' ? shellLink(shell) : messageLink(win);
  const gate = handoffGate((name, args) => link.send(name, args || {}));
  return {
    // Sends one command; rejects with the native side's error or the gate's coded errors.
    call: (name, args) => gate.call(name, args || {}),
    // Runs an asynchronous function as one operation that a handoff waits for.
    operation: gate.operation,
    // Calls handler with each event's payload; resolves to a function that removes it.
    on: link.on,
    // Settles once calls can flow.
    ready: link.ready,
  };
}

const bridge = makeBridge(window);

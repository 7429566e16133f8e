// The desktop bridge, injected into the launcher's page before any of its own scripts run.
// window.__VKT_SHELL__.invoke(name, args) sends one command and settles with its answer;
// listen(event, handler) hears the native side's events; window.* moves, minimizes and closes
// the window. Elements marked data-vkt-drag-region move the window when pressed.
(function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.vkt;
  if (!handler || window.__VKT_SHELL__) return;
  var post = handler.postMessage.bind(handler);
  var listeners = {};

  // Sends one message; resolves with the answer's value, rejects with its error value.
  function send(message) {
    return post(JSON.stringify(message)).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      // A sentence's coded form, when the answer carries one, with the English as its message.
      if (typeof answer.code === 'string' && answer.code) {
        throw {code: answer.code, params: answer.params || {}, message: answer.error};
      }
      throw answer.error;
    });
  }

  function deliver(message) {
    var list = listeners[message.event];
    if (!list) return;
    list.slice().forEach(function (handle) {
      try {
        handle({event: message.event, payload: message.payload});
      } catch (error) {
        // One listener's failure must not keep the event from the others.
        setTimeout(function () { throw error; });
      }
    });
  }

  var shell = {
    invoke: function (name, args) {
      return send({call: String(name), args: args === undefined ? {} : args});
    },
    listen: function (event, handle) {
      var name = String(event);
      (listeners[name] = listeners[name] || []).push(handle);
      return Promise.resolve(function unlisten() {
        var list = listeners[name] || [];
        var at = list.indexOf(handle);
        if (at >= 0) list.splice(at, 1);
      });
    },
    window: Object.freeze({
      minimize: function () { return send({window: 'minimize'}); },
      close: function () { return send({window: 'close'}); },
      startDrag: function () { return send({window: 'startDrag'}); }
    })
  };
  Object.defineProperty(shell, '__deliver', {value: deliver});
  Object.defineProperty(window, '__VKT_SHELL__', {value: Object.freeze(shell)});

  // A press on a control inside a drag region stays the control's.
  var CONTROLS = 'button, a, input, select, textarea, label, [role="button"], [contenteditable]';
  window.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || event.detail > 1 || !(event.target instanceof Element)) return;
    if (!event.target.closest('[data-vkt-drag-region]')) return;
    if (event.target.closest(CONTROLS)) return;
    event.preventDefault();
    shell.window.startDrag();
  }, true);
})();

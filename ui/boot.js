// The safety net: the first script, loaded in the head before the body exists. It is written in the
// oldest script syntax so that it runs on any webview, and says why the launcher did not start when
// a later script cannot parse or the start fails, instead of leaving a page that does not react.
// Its texts are fixed English: it must work when the string tables never loaded.
var vktBoot = (function () {
  'use strict';

  var agent = navigator.userAgent || '';
  var chrome = /Chrome\/(\d+)/.exec(agent);
  var boot = {
    minChromium: 80,
    chromium: chrome ? parseInt(chrome[1], 10) : 0,
    android: agent.indexOf('Android') !== -1,
    started: false,
    stopped: false,
    failed: failed
  };

  // A phone must never show the desktop layout while the page loads; the app sets it again from caps.
  var touchMac = agent.indexOf('Macintosh') !== -1 && navigator.maxTouchPoints > 1;
  if (/Android|iPhone|iPad|iPod/.test(agent) || touchMac) {
    document.documentElement.className += ' touch';
  }

  // The message bridge's port, shared with the bridge script; the one call waits here until it comes.
  var port = null;
  var queued = [];
  window.addEventListener('message', function (event) {
    if (port || event.data !== 'vkt-bridge' || !event.ports || !event.ports[0]) return;
    port = event.ports[0];
    for (var i = 0; i < queued.length; i++) port.postMessage(queued[i]);
    queued = [];
  });

  function openStorePage() {
    var args = { url: 'webview' };
    var shell = window.__VKT_SHELL__;
    if (shell && typeof shell.invoke === 'function') {
      try {
        shell.invoke('open_link', args).then(null, function () {});
      } catch (ignored) {
        // Nothing more can be done from a screen that is already the last resort.
      }
      return;
    }
    var text = JSON.stringify({ id: 0, call: 'open_link', args: args });
    if (port) port.postMessage(text);
    else queued.push(text);
  }

  function tooOld() {
    return boot.android && boot.chromium > 0 && boot.chromium < boot.minChromium;
  }

  function webviewScreen() {
    draw(
      'Update Android System WebView',
      'The launcher needs a newer Android System WebView. Update it in the Play Store (your version: ' +
        boot.chromium + ', needed: ' + boot.minChromium + '), then open Velmoor Quenra again.',
      'Open the Play Store',
      openStorePage
    );
  }

  function describe(error) {
    var text;
    if (error && typeof error === 'object' && typeof error.message === 'string' && error.message) {
      text = error.message;
    } else {
      try {
        text = String(error);
        // A plain object (a coded error, say) says more as JSON than as "[object Object]".
        if (text === '[object Object]') text = JSON.stringify(error);
      } catch (ignored) {
        text = 'unknown error';
      }
    }
    if (boot.android) text += ' (Android System WebView ' + boot.chromium + ')';
    return text;
  }

  function failed(error) {
    if (boot.started || boot.stopped) return;
    if (tooOld()) webviewScreen();
    else draw('The launcher could not start', describe(error));
  }

  function draw(title, text, label, action) {
    boot.stopped = true;
    var box = document.createElement('div');
    box.className = 'boot-fail';
    box.setAttribute('role', 'alert');
    var heading = document.createElement('h1');
    heading.appendChild(document.createTextNode(title));
    box.appendChild(heading);
    var paragraph = document.createElement('p');
    paragraph.appendChild(document.createTextNode(text));
    box.appendChild(paragraph);
    if (label) {
      var button = document.createElement('button');
      button.type = 'button';
      button.className = 'btn primary';
      button.appendChild(document.createTextNode(label));
      button.addEventListener('click', action);
      box.appendChild(button);
    }
    if (document.body) {
      document.body.appendChild(box);
    } else {
      document.addEventListener('DOMContentLoaded', function () {
        document.body.appendChild(box);
      });
    }
  }

  window.addEventListener('error', function (event) {
    failed(event.error || event.message);
  });
  window.addEventListener('unhandledrejection', function (event) {
    failed(event.reason);
  });

  if (tooOld()) webviewScreen();

  return boot;
})();

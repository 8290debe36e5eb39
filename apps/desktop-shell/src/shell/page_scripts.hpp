#pragma once

// Scripts the shell adds to every page at document start (top frame).
namespace kyd::shell::scripts {

// The transport: window.__KYD_IPC__.invoke(name, args) for the command
// table and window.__KYD_IPC__.shell(op, args) for the shell components,
// plus the public window.__KYD_SHELL__ interface built on them.
inline constexpr const char* kBridge = R"JS((function () {
  'use strict';
  if (window.__KYD_IPC__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kyd;
  if (!handler) return;
  function post(kind, name, args) {
    var message;
    try {
      message = JSON.stringify({ kind: kind, name: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return handler.postMessage(message).then(function (reply) {
      if (typeof reply !== 'string' || reply.length === 0) throw 'invalid reply from the desktop host';
      if (reply.charAt(0) === '1') return JSON.parse(reply.slice(1));
      throw reply.slice(1);
    }, function (e) {
      throw String(e && e.message ? e.message : e);
    });
  }
  function invoke(name, args) { return post('command', name, args); }
  function shell(op, args) { return post('shell', op, args); }
  var ipc = Object.freeze({ invoke: invoke, shell: shell });
  Object.defineProperty(window, '__KYD_IPC__', { value: ipc, enumerable: false, configurable: false, writable: false });
  var api = Object.freeze({
    core: Object.freeze({ invoke: invoke }),
    dialog: Object.freeze({
      message: function (message, options) {
        return shell('dialog.message', { message: String(message), title: options && options.title ? String(options.title) : '' });
      },
      ask: function (message, options) {
        return shell('dialog.ask', { message: String(message), title: options && options.title ? String(options.title) : '' });
      },
      open: function (options) { return shell('dialog.open', options || {}); },
      save: function (options) { return shell('dialog.save', options || {}); }
    }),
    process: Object.freeze({
      exit: function (code) { return shell('process.exit', { code: code === undefined ? 0 : code }); },
      relaunch: function () { return shell('process.restart', {}); }
    }),
    opener: Object.freeze({
      openUrl: function (url) { return shell('opener.open', { url: String(url) }); }
    })
  });
  Object.defineProperty(window, '__KYD_SHELL__', { value: api, enumerable: false, configurable: false, writable: false });
})();)JS";

// External opener: a click on a link with target "_blank" and an http,
// https, mailto or tel address goes to the system's default handler.
inline constexpr const char* kOpener = R"JS((function () {
  'use strict';
  if (!window.__KYD_IPC__) return;
  function attach() {
    document.body.addEventListener('click', function (event) {
      var el = event.target;
      while (el && !(el.tagName && el.tagName.toLowerCase() === 'a')) el = el.parentElement;
      if (!el) return;
      var href = el.href;
      if (href && typeof href === 'object' && 'baseVal' in href) href = href.baseVal;
      if (typeof href !== 'string' || href === '') return;
      var external = /^(https?:\/\/|mailto:|tel:)/.test(href);
      var target = el.target && typeof el.target === 'object' && 'baseVal' in el.target ? el.target.baseVal : el.target;
      if (external && target === '_blank') {
        event.preventDefault();
        window.__KYD_IPC__.shell('opener.open', { url: href }).catch(function () {});
      }
    });
  }
  if (document.readyState === 'interactive' || document.readyState === 'complete') attach();
  else window.addEventListener('DOMContentLoaded', attach, true);
})();)JS";

// Dialogs: window.alert shows a native message box; window.confirm asks the
// native dialog and returns a promise of a boolean.
inline constexpr const char* kDialogs = R"JS((function () {
  'use strict';
  if (!window.__KYD_IPC__) return;
  var shell = window.__KYD_IPC__.shell;
  window.alert = function (message) {
    shell('dialog.message', { message: message === undefined ? '' : String(message), title: '' }).catch(function () {});
  };
  window.confirm = function (message) {
    return shell('dialog.ask', { message: message === undefined ? '' : String(message), title: '' });
  };
})();)JS";

}  // namespace kyd::shell::scripts

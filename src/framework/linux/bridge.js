// The command bridge of the main window. Injected at document start into the top frame of the
// app's own pages only; native code refuses calls from any other page anyway.
//
// window.__corvanelIpc (frozen):
//   invoke(cmd, payload)      -> Promise; resolves with the command's value, rejects with the
//                                plain error text
//   registerCallback(fn)      -> numeric id for event delivery
//   unregisterCallback(id)
//   deliver(id, message)      called by native code with {event, id, payload}
(() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.corvanel;
  if (!channel || Object.prototype.hasOwnProperty.call(window, '__corvanelIpc')) return;

  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const arrayFrom = Array.from;
  const callbacks = new Map();
  let nextCallbackId = 1;

  // A Uint8Array would serialise as an object with numbered keys; commands expect number arrays.
  const plainArrays = (_key, value) =>
      isView(value) && !(value instanceof DataView) ? arrayFrom(value) : value;

  const unwrap = (text) => {
    let envelope;
    try {
      envelope = parse(text);
    } catch (e) {
      throw 'Malformed reply from the native side';
    }
    if (envelope && envelope.ok === true) return envelope.value;
    throw envelope && typeof envelope.error === 'string' ? envelope.error
                                                          : 'Malformed reply from the native side';
  };

  const ipc = {
    invoke(cmd, payload) {
      let payloadText;
      try {
        payloadText = stringify(payload === undefined || payload === null ? {} : payload,
                                plainArrays);
      } catch (e) {
        return Promise.reject(String(e && e.message ? e.message : e));
      }
      return post({cmd: String(cmd), payload: payloadText}).then(unwrap);
    },
    registerCallback(fn) {
      if (typeof fn !== 'function') throw new TypeError('callback must be a function');
      const id = nextCallbackId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    deliver(id, message) {
      const fn = callbacks.get(id);
      if (fn) fn(message);
    },
  };

  Object.defineProperty(window, '__corvanelIpc', {
    value: Object.freeze(ipc),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();

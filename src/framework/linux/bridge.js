// The command bridge of the main window. Injected at document start into the top frame of the
// app's own pages only; native code refuses calls from any other page anyway.
//
// window.__corvanelIpc (frozen):
//   invoke(cmd, payload)      -> Promise; resolves with the command's value, rejects with the
//                                plain error text
//   registerCallback(fn)      -> numeric id for event delivery
//   unregisterCallback(id)
//   deliver(id, message)      called by native code with {event, id, payload}
//   holdBytes(number, bytes)  called by the page extension with a byte answer (a Uint8Array)
//                             that the reply {"ok":true,"held":number} then names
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
  const ArrayOfLength = Array;
  const Bytes = Uint8Array;
  const decodeBase64 = window.atob.bind(window);
  const charCodeAt = String.prototype.charCodeAt;
  const callbacks = new Map();
  // Byte answers that the page extension put here by descriptor, until their reply names them.
  const heldBytes = new Map();
  let nextCallbackId = 1;

  // A Uint8Array would serialise as an object with numbered keys; commands expect number arrays.
  const plainArrays = (_key, value) =>
      isView(value) && !(value instanceof DataView) ? arrayFrom(value) : value;

  // A byte answer arrives as base64 (a third larger than the bytes, where their digits would be
  // up to four times as large and slow to parse); the page gets the plain array of numbers every
  // answer has always been.
  const numbers = (base64) => {
    let binary;
    try {
      binary = decodeBase64(base64);
    } catch (e) {
      throw 'Malformed reply from the native side';
    }
    const length = binary.length;
    // Sized at once: grown element by element, an array of millions is copied again and again.
    const out = new ArrayOfLength(length);
    for (let i = 0; i < length; i++) out[i] = charCodeAt.call(binary, i);
    return out;
  };

  const heldNumbers = (number) => {
    const bytes = heldBytes.get(number);
    heldBytes.delete(number);
    if (bytes === undefined) throw 'Malformed reply from the native side';
    const length = bytes.length;
    const out = new ArrayOfLength(length);
    for (let i = 0; i < length; i++) out[i] = bytes[i];
    return out;
  };

  const unwrap = (text) => {
    let envelope;
    try {
      envelope = parse(text);
    } catch (e) {
      throw 'Malformed reply from the native side';
    }
    if (envelope && envelope.ok === true) {
      if (typeof envelope.held === 'number') return heldNumbers(envelope.held);
      return typeof envelope.bytes === 'string' ? numbers(envelope.bytes) : envelope.value;
    }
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
    holdBytes(number, bytes) {
      if (bytes instanceof Bytes) heldBytes.set(number, bytes);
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

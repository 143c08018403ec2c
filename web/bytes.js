// Text and bytes, converted the same way in the page and in its worker: strings go to the
// engine as UTF-8, and what it prints comes back as UTF-8.
//
// The worker is a classic one (it loads the Emscripten module with importScripts, and module
// workers are newer than some browsers the page runs in), so this file cannot export: it is a
// plain script that the worker loads with importScripts and the page's modules import for its
// effect. Either way it leaves its helpers in globalThis.dbmsBytes and declares nothing else.
'use strict';

globalThis.dbmsBytes = (() => {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  // A Uint8Array as it is, an ArrayBuffer's bytes, or anything else as the UTF-8 of its string.
  function toBytes(value) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    return encoder.encode(String(value));
  }

  // UTF-8 bytes as a string: a leading byte order mark is dropped, and bytes that are not
  // UTF-8 become U+FFFD.
  function toText(bytes) {
    return decoder.decode(bytes);
  }

  return Object.freeze({toBytes, toText});
})();

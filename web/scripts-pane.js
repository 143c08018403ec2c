// The scripts: files SAVE writes, and files picked or dropped on the page, kept in the
// browser's storage so that every later session, after a reload too, starts with them in its
// folder. Each is listed with OPEN (for a name.txt that OPEN can name), a download and Forget.

import './bytes.js';
import {$, make, makeButton, downloadLink} from './dom.js';
import {log, typeAndRun} from './console-pane.js';
import {addFiles as addToFolder, forget} from './session.js';

const {toBytes} = globalThis.dbmsBytes;

const kStorageKey = 'dbms.scripts';

// Stored as base64 so that every byte survives.
function toBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

function fromBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

// The files kept in the browser: name -> bytes.
export const storage = {
  all() {
    try {
      const kept = JSON.parse(localStorage.getItem(kStorageKey) || '{}');
      const files = {};
      for (const [name, data] of Object.entries(kept)) files[name] = fromBase64(data);
      return files;
    } catch (error) {
      return {};
    }
  },
  put(files) {
    let kept = {};
    try {
      kept = JSON.parse(localStorage.getItem(kStorageKey) || '{}');
    } catch (error) {
      kept = {};
    }
    for (const [name, data] of Object.entries(files)) kept[name] = toBase64(data);
    try {
      localStorage.setItem(kStorageKey, JSON.stringify(kept));
      return true;
    } catch (error) {
      return false;  // storage full or switched off: the file still is in the session
    }
  },
  remove(name) {
    const kept = JSON.parse(localStorage.getItem(kStorageKey) || '{}');
    delete kept[name];
    localStorage.setItem(kStorageKey, JSON.stringify(kept));
  },
};

export function showScripts() {
  const list = $('scripts');
  list.textContent = '';
  const files = storage.all();
  for (const name of Object.keys(files).sort()) {
    const item = document.createElement('li');
    item.appendChild(make('span', 'script-name', name));
    const base = name.endsWith('.txt') ? name.slice(0, -4) : null;
    if (base !== null && base.length > 0 && !/[ \t\r\n\v\f]/.test(base)) {
      const open = makeButton('', 'OPEN ' + base, () => typeAndRun('OPEN ' + base + ' ;'));
      item.append(' ', open);
    }
    const forgetButton = makeButton('', 'Forget', () => {
      storage.remove(name);
      forget(name);
      showScripts();
    });
    forgetButton.setAttribute('aria-label', 'Forget ' + name);
    item.append(' ', downloadLink(name, files[name]), ' ', forgetButton);
    list.appendChild(item);
  }
}

// Files the session wrote (name -> bytes): kept, said in the console with a download each.
export function saved(files) {
  const kept = storage.put(files);
  for (const [name, bytes] of Object.entries(files)) {
    const note = log.note(kept ? name + ' is kept in this browser. '
                               : name + ' was written, but the browser would not keep it. ');
    note.appendChild(downloadLink(name, bytes));
  }
  showScripts();
}

// Files picked or dropped (anything with a name and arrayBuffer()) join the folder, and the
// browser's storage.
export async function addFiles(fileList) {
  const files = {};
  for (const file of fileList) files[file.name] = toBytes(await file.arrayBuffer());
  if (Object.keys(files).length === 0) return;
  storage.put(files);
  showScripts();
  if (!(await addToFolder(files))) return;
  for (const name of Object.keys(files)) log.note(name + ' is in the folder now.');
}

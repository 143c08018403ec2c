// The scripts: files SAVE writes, and files picked or dropped on the page, kept in the
// browser's storage (keep.js) so that every later session, after a reload too, starts with
// them in its folder. Every file of the folder is listed with OPEN (for a name.txt that OPEN
// can name), a download and Forget, and a note when the browser does not keep it.

import './bytes.js';
import {$, make, makeButton, downloadLink} from './dom.js';
import {log, typeAndRun} from './console-pane.js';
import * as keep from './keep.js';
import {addFiles as addToFolder, forget, session} from './session.js';

const {toBytes} = globalThis.dbmsBytes;

// Files of the folder that the browser does not keep: name -> why.
const notKept = new Map();

function megabytes(bytes) {
  return (bytes / (1024 * 1024)).toFixed(1) + ' MB';
}

// Keeps files in the browser; those too large, or refused, are noted as not kept.
async function keepFiles(files) {
  const {kept, tooLarge} = keep.keepable(files);
  for (const name of Object.keys(files)) notKept.delete(name);
  for (const name of tooLarge) {
    notKept.set(name, 'too large to keep in this browser (' + megabytes(files[name].length) +
        '; it keeps files up to ' + megabytes(keep.kKeepLimit) + '): gone after a reload');
  }
  if (!(await keep.putFiles(kept))) {
    for (const name of Object.keys(kept)) {
      notKept.set(name, 'the browser would not keep it: gone after a reload');
    }
  }
}

// Every file of the folder, kept or not.
export function showScripts() {
  const list = $('scripts');
  list.textContent = '';
  const files = session.known;
  for (const name of Object.keys(files).sort()) {
    const item = document.createElement('li');
    item.appendChild(make('span', 'script-name', name));
    const base = name.endsWith('.txt') ? name.slice(0, -4) : null;
    if (base !== null && base.length > 0 && !/[ \t\r\n\v\f]/.test(base)) {
      const open = makeButton('', 'OPEN ' + base, () => typeAndRun('OPEN ' + base + ' ;'));
      item.append(' ', open);
    }
    const forgetButton = makeButton('', 'Forget', () => {
      keep.removeFile(name);
      notKept.delete(name);
      forget(name);
      showScripts();
    });
    forgetButton.setAttribute('aria-label', 'Forget ' + name);
    item.append(' ', downloadLink(name, files[name]), ' ', forgetButton);
    if (notKept.has(name)) item.append(make('span', 'not-kept', 'Not kept: ' + notKept.get(name) + '.'));
    list.appendChild(item);
  }
}

// The folder is emptied and nothing of it is kept.
export function forgetFolder() {
  for (const name of Object.keys(session.known)) forget(name);
  notKept.clear();
  showScripts();
}

// Files the session wrote (name -> bytes): kept, said in the console with a download each.
export async function saved(files) {
  await keepFiles(files);
  for (const [name, bytes] of Object.entries(files)) {
    const note = log.note(notKept.has(name) ? name + ' was written, but ' + notKept.get(name) + '. '
                                            : name + ' is kept in this browser. ');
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
  const added = addToFolder(files);
  await keepFiles(files);
  showScripts();
  if (!(await added)) return;
  for (const name of Object.keys(files)) {
    log.note(name + ' is in the folder now.' + (notKept.has(name) ? ' It is ' + notKept.get(name) + '.' : ''));
  }
}

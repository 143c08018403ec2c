// The script editor beside the console: lines written, highlighted and checked as they are
// typed, then run in the page's session as if typed in the console (Run line, Run selection,
// Run all), with completion from the engine; its text kept in the browser across a reload;
// and "Copy link", a link that carries the text and the scripts its OPEN lines name.
//
// For the rest of the page:
//   clear()            empties the editor and forgets its kept text (for an action that starts
//                      the page afresh)
//   openSharedLink()   fills the editor from a shared link in the address, if there is one;
//                      called once the session has started. Runs nothing.
//   catalogueChanged() to be called when the session's relations change: the diagnostics are
//                      asked for again
//   api                what window.dbms.editor offers scripts and tests: text(), setText(text),
//                      clear(), runLine(), runSelection(), runAll() (each a Promise of the
//                      results of the lines run), copyLink() (a Promise of the link or null),
//                      checkTimeLimit (ms a check may take before it is given up)

import './bytes.js';
import {$} from './dom.js';
import {request, session} from './session.js';
import {log, typeAndRun} from './console-pane.js';
import {addFiles} from './scripts-pane.js';
import {createEditor} from './editor.js';
import {ShareError, decode, encode, isShared, kMaxLink, openedNames} from './share.js';
import {CheckTooSlow, checkScript, limits} from './checker.js';

const {toBytes, toText} = globalThis.dbmsBytes;

const kStorageKey = 'dbms.editor';
const kSaveDelay = 300;  // ms after the last change before the text is kept
const kEndedMessage = 'this line ended the session (exit status 1)';

const kept = {
  read() {
    try {
      return localStorage.getItem(kStorageKey) || '';
    } catch (error) {
      return '';
    }
  },
  write(text) {
    try {
      if (text === '') localStorage.removeItem(kStorageKey);
      else localStorage.setItem(kStorageKey, text);
    } catch (error) {
      // storage full or switched off: the text stays on the page
    }
  },
};

let saveTimer = 0;
function keepSoon(text) {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => kept.write(text), kSaveDelay);
}
addEventListener('pagehide', () => {
  clearTimeout(saveTimer);
  kept.write(editor.text());
});

function note(text) {
  $('editor-note').textContent = text;
  delete $('editor-note').dataset.slow;
}

// What became of a shared link, said above the editor, brought into view, and in the console.
function linkNote(text) {
  note(text);
  log.note(text);
  $('editor-note').scrollIntoView({block: 'nearest'});
}

// Diagnostics of lines that failed when they ran: line number -> {text, diagnostics}. Shown
// with the checker's while the line keeps the text it had.
const runMarks = new Map();

function markRun(number, text, result) {
  if (!result) return;
  const diagnostics = (result.diagnostics || []).map((d) => ({
    line: number, column: d.column + 1, length: d.length, severity: d.severity,
    message: d.message, help: d.help, fix: d.fix,
  }));
  if (result.status === 1 && !diagnostics.some((d) => d.severity === 'error')) {
    diagnostics.push({line: number, column: 1, length: toBytes(text).length, severity: 'error',
                      message: kEndedMessage, help: '', fix: ''});
  }
  if (diagnostics.length > 0) runMarks.set(number, {text, diagnostics});
  else runMarks.delete(number);
}

// A request that fails (the session stopped or ended meanwhile) finds nothing.
async function asked(op, fields) {
  if (session.ended) return [];
  try {
    return await request(op, fields);
  } catch (error) {
    return [];
  }
}

// The checker's diagnostics of the text, and those of the lines that failed when they ran.
async function check(text) {
  let found = [];
  if (!session.ended && /[^ \t\r\n\v\f]/.test(text)) {
    try {
      found = await checkScript(text);
      if ($('editor-note').dataset.slow) note('');
    } catch (error) {
      if (error instanceof CheckTooSlow) {
        note('Not checked: the script takes more than ' + limits.time / 1000 +
             ' s to check. It is checked again when you change it.');
        $('editor-note').dataset.slow = 'yes';
      }
    }
  }
  const seen = new Set(found.map((d) => d.line + ':' + d.column + ':' + d.message));
  for (const [number, mark] of runMarks) {
    if (editor.lineText(number) !== mark.text) {
      runMarks.delete(number);
      continue;
    }
    for (const d of mark.diagnostics) {
      if (!seen.has(d.line + ':' + d.column + ':' + d.message)) found.push(d);
    }
  }
  return found;
}

function complete(line, start, end) {
  return asked('complete', {line, start, end});
}

// Runs lines ({number, text}) in the session as if typed, one after another, blank ones passed
// over; a Promise of their results.
async function runLines(lines) {
  await session.ready;
  if (session.ended) {
    note('The session has ended; start a new session to run lines.');
    return [];
  }
  note('');
  const wanted = lines.filter((line) => /[^ \t\r\v\f]/.test(line.text));
  const results = await Promise.all(wanted.map(async (line) => {
    const result = await typeAndRun(line.text);
    markRun(line.number, line.text, result);
    return result;
  }));
  editor.recheck();
  return results;
}

function runLine() {
  const line = editor.currentLine();
  editor.nextLine();
  return runLines([line]);
}

function runSelection() {
  const selected = editor.selection();
  if (selected === null) return runLine();
  return runLines(selected.text.split('\n').map((text, i) => ({number: selected.fromLine + i, text})));
}

function runAll() {
  return runLines(editor.text().split('\n').map((text, i) => ({number: i + 1, text})));
}

// The scripts the text opens, and those they open in turn, as far as they are in the folder.
export async function openedScripts(text) {
  const folder = await request('files');
  const files = {};
  const waiting = openedNames(text);
  while (waiting.length > 0) {
    const name = waiting.shift();
    if (name in files || !(name in folder)) continue;
    files[name] = toText(folder[name]);
    waiting.push(...openedNames(files[name]));
  }
  return files;
}

async function copyLink() {
  const text = editor.text();
  const files = await openedScripts(text);
  const fragment = await encode(text, files);
  if (fragment.length > kMaxLink) {
    $('share-link').hidden = true;
    note('The script is too long for a link (' + fragment.length + ' characters; at most ' +
         kMaxLink + '). Save it and share the file instead.');
    return null;
  }
  const link = location.href.replace(/#.*$/, '') + fragment;
  const shown = $('share-link');
  shown.value = link;
  shown.hidden = false;
  const along = Object.keys(files).length > 0 ? ' (with ' + Object.keys(files).sort().join(', ') + ')' : '';
  try {
    await navigator.clipboard.writeText(link);
    note('The link to this script' + along + ' is copied; it is also shown below.');
  } catch (error) {
    note('The browser did not let the page copy the link' + along + '; copy it from below.');
    shown.focus();
    shown.select();
  }
  return link;
}

// Fills the editor from a shared link in the address and puts its scripts into the folder;
// runs nothing. A link that cannot be read leaves the editor as it was and says why.
export async function openSharedLink() {
  const fragment = location.hash;
  if (!isShared(fragment)) {
    editor.recheck();  // the kept text, now that there is a session to check it against
    return false;
  }
  history.replaceState(null, '', location.href.replace(/#.*$/, ''));
  let shared;
  try {
    shared = await decode(fragment);
  } catch (error) {
    const why = error instanceof ShareError ? error.message : 'it could not be read';
    linkNote('This link holds no script the page can open: ' + why + '. The editor is as it was.');
    return false;
  }
  runMarks.clear();
  const had = editor.text() !== '' && editor.text() !== shared.script;
  editor.setText(shared.script);
  kept.write(shared.script);
  const names = Object.keys(shared.files).sort();
  if (names.length > 0) {
    const files = {};
    for (const name of names) files[name] = toBytes(shared.files[name]);
    await addFiles(Object.entries(files).map(([name, data]) => ({name, arrayBuffer: async () => data})));
  }
  editor.focus();
  linkNote('The editor holds the script of the link' +
       (names.length > 0 ? ', and the folder ' + names.join(', ') : '') +
       '. Nothing has run yet: Run all runs it.' +
       (had ? ' Ctrl-Z in the editor brings back the text it held before.' : ''));
  return true;
}

// The session's relations changed: the diagnostics speak of them.
// The language's words, as the engine's tables have them, for the highlighting.
export function setWords(words) {
  editor.setWords(words);
}

export function catalogueChanged() {
  editor.recheck();
}

export function clear() {
  clearTimeout(saveTimer);
  runMarks.clear();
  editor.setText('');
  kept.write('');
  $('share-link').hidden = true;
  note('');
}

const editor = createEditor($('editor'), {
  doc: kept.read(),
  label: 'Script',
  describedBy: 'editor-help',
  onChange: keepSoon,
  complete,
  check,
  runLine,
  runSelection,
  runAll,
});

$('run-line').addEventListener('click', () => {
  runLine();
  editor.focus();
});
$('run-selection').addEventListener('click', () => {
  runSelection();
  editor.focus();
});
$('run-all').addEventListener('click', () => runAll());
$('copy-link').addEventListener('click', () => copyLink());
addEventListener('hashchange', () => openSharedLink());

export const api = {
  text: () => editor.text(),
  setText: (text) => editor.setText(text),
  clear,
  runLine,
  runSelection,
  runAll,
  copyLink,
  // How long a check of the text may take, in ms (5000).
  get checkTimeLimit() {
    return limits.time;
  },
  set checkTimeLimit(ms) {
    limits.time = ms;
  },
};

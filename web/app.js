// The page: a console over one interactive session in a worker, the relations beside it, a
// paged table, the operator tree of each query, and scripts kept in the browser's storage.
// This module wires the panes to the session and to the page's controls, and starts the first
// session. window.dbms drives the same engine from scripts; see the README.

import './bytes.js';
import {$} from './dom.js';
import {connect, request, runScript, session, start} from './session.js';
import * as consolePane from './console-pane.js';
import {showRelations} from './relations-pane.js';
import {clearTable, downloadShown, kPageRows, turnPage} from './table-pane.js';
import {showTree} from './tree-pane.js';
import {addFiles, saved} from './scripts-pane.js';
import {installCsvUpload, offerCsvFiles} from './csv-upload.js';
import * as editorPane from './editor-pane.js';
import {restoreOrStart, wireCourse} from './course.js';
import * as assignment from './assignment.js';

const {toBytes} = globalThis.dbmsBytes;
const {log} = consolePane;

connect({
  words: editorPane.setWords,
  prompt: consolePane.setPrompt,
  busy: consolePane.setBusy,
  entryEnabled: consolePane.setEntryEnabled,
  relations(list) {
    showRelations(list);
    editorPane.catalogueChanged();
  },
  output: consolePane.lineRan,
  saved,
  tree: showTree,
  ended: consolePane.sessionEnded,
  unrun: consolePane.linesUnrun,
  failed: consolePane.engineFailed,
});

async function newSession() {
  $('ended').hidden = true;
  log.note('New session.');
  showTree(null, null);
  clearTable();
  await start(false);
  $('line').focus();
}

window.dbms = {
  // A whole fresh session fed input (a string or a Uint8Array) as standard input, with files
  // (name -> string or Uint8Array) in its folder: {stdout, status, files}.
  runScript,
  // Runs a line in the page's session as if typed: {stdout, status}, status -1 while the
  // session goes on.
  async run(line) {
    await session.ready;
    const result = await consolePane.typeAndRun(line);
    return result && {stdout: result.stdout, status: result.status};
  },
  // The stored relations: [{name, columns: [{name, type, key}], rows}].
  relations: () => request('relations'),
  // Rows [offset, offset + count) of the relation at a catalogue position.
  rows: (index, offset = 0, count = kPageRows) => request('rows', {index, offset, count}),
  // The bytes \export writes for the relation at a catalogue position: a Uint8Array, or null
  // when there is no relation there (or it has no columns).
  async csv(index) {
    if (!Number.isInteger(index) || index < 0) return null;
    return request('csv', {index});
  },
  // Puts files (name -> string or Uint8Array) into the page's session folder, as picking
  // them would (scripts are kept in the browser too).
  async writeFiles(files) {
    const given = {};
    for (const [name, data] of Object.entries(files)) given[name] = toBytes(data);
    const picked = Object.entries(given).map(([name, data]) => ({name, arrayBuffer: async () => data}));
    await addFiles(picked);
  },
  // The files of the page's session folder: name -> Uint8Array.
  files: () => request('files'),
  // Stops the running statement; resolves to false when nothing was running.
  stop: consolePane.stop,
  newSession,
  get ended() {
    return session.ended;
  },
  get busy() {
    return session.inFlight.length > 0;
  },
  // The script editor: text(), setText(), clear(), runLine(), runSelection(), runAll(),
  // copyLink(); see editor-pane.js.
  editor: editorPane.api,
  // Assignments: makeLink(task, match), check(), current(); see assignment.js.
  assignment: assignment.api,
  ready: null,
};

function wire() {
  $('entry').addEventListener('submit', consolePane.onSubmit);
  $('line').addEventListener('keydown', consolePane.onKey);
  $('line').addEventListener('paste', consolePane.onPaste);
  $('stop').addEventListener('click', () => {
    consolePane.stop();
    $('line').focus();
  });
  $('new-session').addEventListener('click', newSession);
  $('first-page').addEventListener('click', () => turnPage('first'));
  $('previous-page').addEventListener('click', () => turnPage('previous'));
  $('next-page').addEventListener('click', () => turnPage('next'));
  $('last-page').addEventListener('click', () => turnPage('last'));
  $('table-csv').addEventListener('click', downloadShown);
  $('pick-files').addEventListener('change', (event) => {
    addFiles(offerCsvFiles(event.target.files));
    event.target.value = '';
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dropping');
    if (event.dataTransfer && event.dataTransfer.files) {
      addFiles(offerCsvFiles(event.dataTransfer.files));
    }
  });
}

wire();
installCsvUpload();
wireCourse(newSession);
window.dbms.ready = restoreOrStart().then(() => {
  $('line').focus();
}).then(editorPane.openSharedLink).then(() => assignment.openAssignmentLink());

// Assignments: a teacher's script (a key) turned into a link that carries its data part (every
// line but its queries), the scripts its OPEN lines name and the rows of the relations it stores
// with "<-", not the queries; and, for a student who opens such a link, the task, the names to
// make and "Check answers", which grades the session's relations against those rows with the
// comparison `dbms --grade` makes (compiled into the engine), and shows the same report.
//
// For the rest of the page:
//   openAssignmentLink()  shows the assignment of a link in the address, or the one opened
//                         before in this browser; called once the session has started
//   api                   what window.dbms.assignment offers tests: makeLink(task, match) (a
//                         Promise of the link or null), check() (a Promise of {report,
//                         verdict}), current() (the assignment shown, or null)

import './bytes.js';
import {$, make} from './dom.js';
import {EngineWorker, request, session} from './session.js';
import {addFiles} from './scripts-pane.js';
import {ShareError, kMaxLink, pack, unpack} from './share.js';
import {api as editor, openedScripts} from './editor-pane.js';

const {toBytes} = globalThis.dbmsBytes;

export const kAssignmentPrefix = '#assignment=';
const kStorageKey = 'dbms.assignment';
const kMatches = ['bag', 'order', 'set'];

function words(line) {
  return line.split(/[ \t\r\v\f]+/).filter((w) => w !== '');
}

function isQuery(line) {
  return words(line)[1] === '<-';
}

// The names the key stores with "name <- ...", in the order of their first query, each once.
export function storedNames(text) {
  const names = [];
  for (const line of text.split('\n')) {
    const name = words(line)[0];
    if (isQuery(line) && !names.includes(name)) names.push(name);
  }
  return names;
}

function dataPart(text) {
  return text.split('\n').filter((line) => !isQuery(line)).join('\n').replace(/\n*$/, '\n');
}

// Keys run in a worker of their own, each in a fresh session.
let keyWorker = null;

function formNote(text) {
  $('assignment-note').textContent = text;
}

// The link for the editor's script as the key, or null with a note saying why there is none.
async function makeLink(task, match) {
  const text = editor.text();
  const names = storedNames(text);
  $('assignment-link').hidden = true;
  if (names.length === 0) {
    formNote('This script stores no relation with <- : the answers are the relations its ' +
             'queries store.');
    return null;
  }
  const files = await openedScripts(text);
  if (keyWorker === null) keyWorker = new EngineWorker();
  formNote('Running the script as the key…');
  const key = await keyWorker.request('key', {input: text, files, names});
  if (key.status > 0) {
    formNote('The key ends the program on a pipe' + (key.failure ? ' (' + key.failure + ')' : '') +
             ', so it grades nothing.');
    return null;
  }
  const stored = new Set(key.relations.map((r) => r.name));
  const lacking = names.filter((name) => !stored.has(name));
  if (lacking.length > 0) {
    formNote('The key stores no relation named ' + lacking.join(', ') + '.');
    return null;
  }
  const value = {task, data: dataPart(text), files, expected: key.relations,
                 match: kMatches.includes(match) ? match : 'bag'};
  const fragment = await pack(kAssignmentPrefix, value);
  if (fragment.length > kMaxLink) {
    formNote('The assignment is too long for a link (' + fragment.length + ' characters; at most ' +
             kMaxLink + ').');
    return null;
  }
  const link = location.href.replace(/#.*$/, '') + fragment;
  $('assignment-link').value = link;
  $('assignment-link').hidden = false;
  const rows = key.relations.reduce((sum, r) => sum + r.rows.length, 0);
  const said = 'The link to the assignment (' + names.join(', ') + '; ' + rows +
               ' expected rows travel with it) is ';
  try {
    await navigator.clipboard.writeText(link);
    formNote(said + 'copied; it is also shown below.');
  } catch (error) {
    formNote(said + 'shown below.');
    $('assignment-link').select();
  }
  return link;
}

const isText = (value) => typeof value === 'string';
const isTextList = (value, length) =>
  Array.isArray(value) && value.every(isText) && (length === undefined || value.length === length);

// The assignment a link holds, checked; throws ShareError.
function validated(value) {
  const ok = value && isText(value.task) && isText(value.data) && kMatches.includes(value.match) &&
      value.files && typeof value.files === 'object' && Object.values(value.files).every(isText) &&
      Array.isArray(value.expected) && value.expected.length > 0 &&
      value.expected.every((r) => r && isText(r.name) && isTextList(r.columns) &&
                                  Array.isArray(r.rows) &&
                                  r.rows.every((row) => isTextList(row, r.columns.length)));
  if (!ok) throw new ShareError('it holds no assignment');
  for (const name of Object.keys(value.files)) {
    if (!name.split('/').every((part) => part !== '' && part !== '.' && part !== '..')) {
      throw new ShareError('it names a file outside the page\'s folder');
    }
  }
  return value;
}

let current = null;

function show(assignment) {
  current = assignment;
  $('assignment-task').textContent = assignment.task || 'Make the relations below.';
  const list = $('assignment-names');
  list.textContent = '';
  for (const r of assignment.expected) {
    list.appendChild(make('li', '', r.name + ' ( ' + r.columns.join(' , ') + ' )'));
  }
  const how = {bag: 'Rows may come in any order.', order: 'Rows must come in the expected order.',
               set: 'Rows compare as a set: repeats are ignored.'}[assignment.match];
  $('assignment-rows').textContent = how;
  $('assignment-report').hidden = true;
  $('assignment-pane').hidden = false;
}

function report(text) {
  $('assignment-report').textContent = text;
  $('assignment-report').hidden = false;
}

// Grades the session's relations against the assignment's and shows the report.
async function check() {
  if (current === null) return null;
  await session.ready;
  let graded;
  try {
    graded = await request('grade', {expected: current.expected, match: current.match,
                                     title: 'Your answers'});
  } catch (error) {
    report('The answers could not be checked: the session is not running.');
    return null;
  }
  if (!graded) {
    report('The answers could not be checked: the assignment\'s rows cannot be read.');
    return null;
  }
  report(graded.report);
  return graded;
}

function keep(assignment) {
  try {
    if (assignment === null) localStorage.removeItem(kStorageKey);
    else localStorage.setItem(kStorageKey, JSON.stringify(assignment));
  } catch (error) {
    // storage full or switched off: the assignment stays until the page is left
  }
}

function kept() {
  try {
    return validated(JSON.parse(localStorage.getItem(kStorageKey)));
  } catch (error) {
    return null;
  }
}

// From a link: the data part into the editor, the scripts into the folder, the task shown;
// nothing runs. Without one, the assignment opened before in this browser is shown again.
export async function openAssignmentLink() {
  const fragment = location.hash;
  if (!fragment.startsWith(kAssignmentPrefix)) {
    const before = kept();
    if (before) show(before);
    return false;
  }
  history.replaceState(null, '', location.href.replace(/#.*$/, ''));
  let assignment;
  try {
    assignment = validated(await unpack(kAssignmentPrefix, fragment));
  } catch (error) {
    const why = error instanceof ShareError ? error.message : 'it could not be read';
    $('assignment-pane').hidden = false;
    $('assignment-task').textContent = 'This link holds no assignment the page can open: ' + why + '.';
    $('assignment-names').textContent = '';
    $('assignment-rows').textContent = '';
    return false;
  }
  keep(assignment);
  editor.setText(assignment.data);
  const names = Object.keys(assignment.files).sort();
  if (names.length > 0) {
    await addFiles(names.map((name) => ({name, arrayBuffer: async () => toBytes(assignment.files[name])})));
  }
  show(assignment);
  report('The editor holds the data of the assignment' +
         (names.length > 0 ? ', and the folder ' + names.join(', ') : '') +
         '. Nothing has run yet: write your queries below it, Run all, then Check answers.');
  return true;
}

$('make-assignment').addEventListener('click', () => {
  const form = $('assignment-form');
  form.hidden = !form.hidden;
  $('make-assignment').setAttribute('aria-expanded', String(!form.hidden));
  if (!form.hidden) $('assignment-text').focus();
});
$('assignment-form').addEventListener('submit', (event) => {
  event.preventDefault();
  makeLink($('assignment-text').value, $('assignment-match').value)
      .catch((error) => formNote('The link could not be made: ' + error.message));
});
$('check-answers').addEventListener('click', () => check());
$('close-assignment').addEventListener('click', () => {
  current = null;
  keep(null);
  $('assignment-pane').hidden = true;
});
addEventListener('hashchange', () => {
  if (location.hash.startsWith(kAssignmentPrefix)) openAssignmentLink();
});

export const api = {makeLink, check, current: () => current};

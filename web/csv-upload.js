// CSV upload: a picked or dropped .csv file joins the session's folder and becomes a relation
// through the console's own \import, which the engine runs as the terminal runs it, so that
// the page and the console import alike: the same types, checks, limits and messages. Before
// the import the relation's name can be changed (it starts as the file's name without .csv),
// and a key column and a byte for the blanks of cells (--blanks) can be given. The line that
// runs is shown as it is typed at a terminal, and in the console with the importer's line.

import './bytes.js';
import {$, make, makeButton} from './dom.js';
import {log} from './console-pane.js';
import {addFiles, send} from './session.js';

const {toBytes} = globalThis.dbmsBytes;

const whitespace = /[ \t\n\r\v\f]+/g;  // what splits the words of a line
const aWord = '[^ \\t\\n\\r\\v\\f]';  // a character of a word, in a pattern attribute
const waiting = [];  // files picked or dropped, not offered yet, oldest first
let offered = null;  // {file, folderName} the form stands for
let importing = false;  // while one runs, the next waits

function isCsvFile(file) {
  return /\.csv$/i.test(file.name);
}

// A word of the \import line holds no whitespace, so the file joins the folder with each run
// of it as "_"; the relation is named after that name without its .csv.
function folderName(fileName) {
  return fileName.replace(whitespace, '_');
}

function relationName(folder) {
  return folder.replace(/\.csv$/i, '');
}

// \import [--blanks=CHAR] FILE.csv NAME [KEYCOLUMN], as it is typed at a terminal.
function importLine(file, name, key, blanks) {
  const words = ['\\import'];
  if (blanks !== '') words.push('--blanks=' + blanks);
  words.push(file, name);
  if (key !== '') words.push(key);
  return words.join(' ');
}

const form = {};  // the form's elements, made by installCsvUpload()

function field(id, labelText, attributes) {
  const label = make('label', '', labelText);
  label.htmlFor = id;
  const input = make('input');
  input.id = id;
  input.type = 'text';
  Object.assign(input, {spellcheck: false, autocomplete: 'off'});
  input.setAttribute('autocapitalize', 'off');
  for (const [name, value] of Object.entries(attributes)) input.setAttribute(name, value);
  input.addEventListener('input', showLine);
  const pair = make('span', 'csv-field');
  pair.append(label, input);
  form.element.append(pair);
  return input;
}

function currentLine() {
  return importLine(offered.folderName, form.name.value, form.key.value, form.blanks.value);
}

function showLine() {
  if (offered) form.line.textContent = currentLine();
}

function offerNext() {
  offered = null;
  form.element.hidden = true;
  const file = waiting.shift();
  if (!file) return;
  offered = {file, folderName: folderName(file.name)};
  form.title.textContent = 'Import ' + file.name + ' as a relation';
  form.name.value = relationName(offered.folderName);
  form.key.value = '';
  form.blanks.value = '';
  showLine();
  form.element.hidden = false;
  form.name.focus();
  form.name.select();
}

// Picked or dropped files: the CSV files are offered for import one after another, and the
// others returned, for the folder.
export function offerCsvFiles(files) {
  const others = [];
  for (const file of files) (isCsvFile(file) ? waiting : others).push(file);
  if (offered === null && !importing) offerNext();
  return others;
}

async function importOffered(event) {
  event.preventDefault();
  if (!offered || !form.element.reportValidity()) return;
  const line = currentLine();
  const {file, folderName: folder} = offered;
  offered = null;
  form.element.hidden = true;
  importing = true;
  try {
    const bytes = await file.arrayBuffer().then(toBytes, (error) => {
      log.note(file.name + ' could not be read: ' + error.message);
      return null;
    });
    if (bytes && !(await addFiles({[folder]: bytes}))) {
      log.note(folder + ' was not imported: the session has ended.');
    } else if (bytes) {
      // Answered and remembered like a typed line: its output in the console, the relations
      // after it, and a stop runs it again.
      await send([line], false, 'import')[0];
    }
  } finally {
    importing = false;
  }
  offerNext();
  if (offered === null) $('line').focus();
}

function cancel() {
  const hadFocus = form.element.contains(document.activeElement);
  offerNext();
  if (hadFocus && offered === null) $('line').focus();
}

// Builds the picker and the form into the element #csv-upload.
export function installCsvUpload() {
  const box = $('csv-upload');
  const pick = make('input');
  pick.type = 'file';
  pick.id = 'csv-pick';
  pick.accept = '.csv,text/csv';
  const pickLabel = make('label', '',
                         'Import a CSV file as a relation (or drop one on the page):');
  pickLabel.htmlFor = pick.id;
  pick.addEventListener('change', () => {
    offerCsvFiles(Array.from(pick.files));
    pick.value = '';
  });

  form.element = make('form');
  form.element.id = 'csv-form';
  form.element.hidden = true;
  form.element.setAttribute('aria-labelledby', 'csv-form-title');
  form.title = make('p', 'csv-title');
  form.title.id = 'csv-form-title';
  form.element.append(form.title);
  form.name = field('csv-name', 'Relation name', {required: '', pattern: aWord + '+',
                                                  title: 'One word, without blanks'});
  form.key = field('csv-key', 'Key column (optional)', {pattern: aWord + '*',
                                                        title: 'One column name, or none'});
  form.blanks = field('csv-blanks', 'Blanks in cells as (optional)', {
    maxlength: '1', size: '2', pattern: aWord + '?',
    title: 'One printable character other than a double quote, written for each blank of a cell',
  });
  form.line = make('code', 'csv-line');
  form.line.id = 'csv-line';
  const runs = make('p', 'help', 'Runs: ');
  runs.append(form.line);
  const importButton = make('button', '', 'Import');
  importButton.type = 'submit';
  importButton.id = 'csv-import';
  const cancelButton = makeButton('', 'Cancel', cancel);
  cancelButton.id = 'csv-cancel';
  form.element.append(runs, importButton, ' ', cancelButton);
  form.element.addEventListener('submit', importOffered);
  form.element.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      cancel();
    }
  });
  box.append(pickLabel, ' ', pick, form.element);
}

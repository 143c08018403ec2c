// The console: the log of each line run, after its prompt, with its output and, for a typed
// line, its diagnostics; the statement line with its history, completion and pasting of many
// lines; Stop; the notice that the session has ended; and the engine's state in the page's
// header.

import './bytes.js';
import {$, make} from './dom.js';
import {request, send, session, start as startSession} from './session.js';

const {toBytes, toText} = globalThis.dbmsBytes;

const kLogEntries = 400;  // console entries kept on the page; older ones are dropped
const kShownBytes = 32 * 1024;
const kFixOffered = 'Up brings back the line corrected: ';

let prompt = $('prompt').textContent;  // the engine's own, once a session has started

export function setPrompt(text) {
  prompt = text;
  $('prompt').textContent = prompt;
}

// Entries are drawn once per frame, so thousands of pasted lines stay quick.
export const log = {
  queue: [],
  scheduled: false,
  add(node) {
    this.queue.push(node);
    if (!this.scheduled) {
      this.scheduled = true;
      requestAnimationFrame(() => this.draw());
    }
  },
  draw() {
    this.scheduled = false;
    const box = $('log');
    const fragment = document.createDocumentFragment();
    for (const node of this.queue.splice(0)) fragment.appendChild(node);
    box.appendChild(fragment);
    while (box.childElementCount > kLogEntries) box.removeChild(box.firstElementChild);
    box.scrollTop = box.scrollHeight;
  },
  entry(line, stdout, hints) {
    const entry = make('div', 'entry');
    const output = shown(stdout);
    entry.append(make('span', 'prompt', prompt), make('span', 'typed', line + '\n'),
                 make('span', 'output', output));
    if (hints && (hints.diagnostics.length > 0 || hints.corrected !== '')) {
      // After the output, on a line of their own, as the terminal prints them.
      if (output !== '' && !output.endsWith('\n')) entry.append('\n');
      entry.append(hintsShown(line, hints));
    }
    this.add(entry);
  },
  note(text) {
    const note = make('div', 'note', text);
    this.add(note);
    return note;
  },
};

// The output of one line as shown: very long output (a replayed script of many lines) keeps
// its beginning and its end, so that the page stays quick.
function shown(stdout) {
  if (stdout.length <= 2 * kShownBytes) return toText(stdout);
  const left = stdout.length - 2 * kShownBytes;
  return toText(stdout.subarray(0, kShownBytes)) +
      '\n[… ' + left + ' bytes not shown …]\n' +
      toText(stdout.subarray(stdout.length - kShownBytes));
}

// The line with control characters as "?", as the terminal prints it under a diagnostic, so
// that the caret line lines up with it.
function printable(text) {
  return text.replace(/[\x00-\x1f\x7f]/g, '?');
}

// "LABEL TEXT" on a line of its own, the label styled by kind.
function labelled(kind, label, text) {
  const line = make('span', 'hint ' + kind);
  line.append(make('span', 'label', label), ' ' + printable(text) + '\n');
  return line;
}

// A typed line's diagnostics as the terminal prints them: for each, the line indented by two
// blanks, "^" under the first character of the span and "~" under the rest, "error: ..." or
// "warning: ...", and "help: ..." when there is help; then the corrected line, when there is
// one. The spans count bytes of the line's UTF-8; the marks stand under its characters.
function hintsShown(line, hints) {
  const block = make('span', 'hints');
  const bytes = toBytes(line);
  const characters = (from, to) => Array.from(toText(bytes.subarray(from, to))).length;
  for (const d of hints.diagnostics) {
    const kind = d.severity === 'error' ? 'error' : 'warning';
    const before = characters(0, d.column);
    const width = Math.max(1, characters(d.column, d.column + d.length));
    block.append(make('span', 'hint-line', '  ' + printable(line) + '\n'),
                 make('span', 'caret ' + kind,
                      '  ' + ' '.repeat(before) + '^' + '~'.repeat(width - 1) + '\n'),
                 labelled(kind, d.severity + ':', d.message));
    if (d.help !== '') block.append(labelled('advice', 'help:', d.help));
  }
  if (hints.corrected !== '') {
    block.append(make('span', 'hint fix', kFixOffered + printable(hints.corrected) + '\n'));
  }
  return block;
}

// The output of a line in the log, and the corrected line its diagnostics offer as the newest
// line of the history, so that Up brings it back.
export function lineRan(line, stdout, hints) {
  log.entry(line, stdout, hints);
  if (hints && hints.corrected !== '') offer(hints.corrected);
}

export function setBusy(busy, text) {
  $('stop').disabled = !busy || session.inFlight.length === 0;
  $('engine-state').textContent = text;
  document.body.classList.toggle('busy', busy);
}

// why: what the line says while it is disabled (a session starting or being restored).
export function setEntryEnabled(enabled, why = '') {
  $('line').disabled = !enabled;
  $('run').disabled = !enabled;
  $('line').placeholder = enabled ? '' : why;
}

function showEnded(message) {
  $('ended-message').textContent = message;
  $('ended').hidden = false;
  setEntryEnabled(false);
  setBusy(false, 'Session ended.');
}

// failure: the message that ended the session, as the engine found it.
export function sessionEnded(status, stdout, failure) {
  showEnded(status === 0
      ? 'Session ended (exit status 0).'
      : 'Session ended with exit status 1: ' + (failure || 'the program stopped.'));
  $('new-session').focus();
}

// Lines sent after the one that ended the session (the rest of a paste) did not run.
export function linesUnrun(count) {
  log.note(count + (count === 1 ? ' line' : ' lines') + ' after it did not run.');
}

export function engineFailed(error) {
  showEnded('Session ended: ' + error.message.split('\n')[0]);
}

// Stops the line running and the lines sent after it; false when none was running.
export async function stop() {
  if (session.inFlight.length === 0) return false;
  const stopped = session.inFlight[0];
  const dropped = session.inFlight.length - 1;
  const after = dropped === 1 ? ' (and 1 line after it)' : ' (and ' + dropped + ' lines after it)';
  log.note('Stopped: ' + stopped + (dropped > 0 ? after : '') +
           ' — the relations are as they were before it.');
  await startSession(true);
  return true;
}

// ------------------------------------------------------------------------------------------
// The statement line: history, completion, paste

const history = {lines: [], position: 0, draft: ''};

function remember(line) {
  if (!/[^ \t\r\v\f]/.test(line)) return;
  if (history.lines[history.lines.length - 1] === line) return;
  history.lines.push(line);
}

// A line that was not typed joins the history as its newest line; one browsing the history
// stays where it is.
function offer(line) {
  const atEnd = history.position === history.lines.length;
  remember(line);
  if (atEnd) history.position = history.lines.length;
}

// Typed lines: each is checked before it runs, and its diagnostics follow its output.
function runLines(lines) {
  for (const line of lines) remember(line);
  history.position = history.lines.length;
  history.draft = '';
  return send(lines, true);
}

// Runs a line as if typed: a promise of its result, or of null.
export function typeAndRun(line) {
  if (session.ended) return Promise.resolve(null);
  return runLines([line])[0];
}

let lastTab = {line: null, cursor: -1};
let leaveOnTab = false;

function commonPrefix(words) {
  let prefix = words[0];
  for (const word of words) {
    let i = 0;
    while (i < prefix.length && i < word.length && prefix[i] === word[i]) ++i;
    prefix = prefix.slice(0, i);
  }
  return prefix;
}

async function complete(input) {
  const line = input.value;
  const cursor = input.selectionStart;
  let start = cursor;
  while (start > 0 && !/[ \t\n]/.test(line[start - 1])) --start;
  const found = await request('complete', {line, start, end: cursor});
  if (input.value !== line) return;
  const repeated = lastTab.line === line && lastTab.cursor === cursor;
  lastTab = {line, cursor};
  if (found.length === 0) return;
  let insert;
  if (found.length === 1) {
    insert = found[0].text + (found[0].wordEnds ? ' ' : '');
  } else {
    insert = commonPrefix(found.map((c) => c.text));
    if (insert.length <= cursor - start) {
      if (repeated) log.note(found.map((c) => c.text).sort().join('  '));
      return;
    }
  }
  input.value = line.slice(0, start) + insert + line.slice(cursor);
  const at = start + insert.length;
  input.setSelectionRange(at, at);
  lastTab = {line: input.value, cursor: at};
}

export function onKey(event) {
  const input = event.target;
  if (event.key === 'Escape') {
    leaveOnTab = true;
    return;
  }
  if (event.key === 'Tab' && !event.shiftKey && !leaveOnTab && input.value.trim() !== '') {
    event.preventDefault();
    complete(input);
    return;
  }
  if (event.key !== 'Tab') leaveOnTab = false;
  if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
    event.preventDefault();
    if (history.position === history.lines.length) history.draft = input.value;
    const step = event.key === 'ArrowUp' ? -1 : 1;
    const position = Math.min(history.lines.length, Math.max(0, history.position + step));
    history.position = position;
    input.value = position === history.lines.length ? history.draft : history.lines[position];
    input.setSelectionRange(input.value.length, input.value.length);
  }
}

export function onPaste(event) {
  const text = event.clipboardData.getData('text');
  if (!/[\r\n]/.test(text)) return;
  event.preventDefault();
  const input = event.target;
  const before = input.value.slice(0, input.selectionStart);
  const after = input.value.slice(input.selectionEnd);
  const pieces = (before + text + after).split('\n');
  const rest = pieces.pop();
  input.value = rest;
  runLines(pieces.map((piece) => piece.replace(/\r$/, '')));
}

export function onSubmit(event) {
  event.preventDefault();
  const input = $('line');
  if (input.disabled) return;
  const line = input.value;
  input.value = '';
  runLines([line]);
}

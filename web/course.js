// The page as a course tool: the switch between lines forgiven as at the terminal and lines
// run exactly as on a pipe, a start afresh that forgets everything kept, the sample data sets,
// and, on load, the session kept in the browser brought back.

import {$, make, makeButton} from './dom.js';
import * as keep from './keep.js';
import {session, start} from './session.js';
import {log, typeAndRun} from './console-pane.js';
import {kSamples} from './samples.js';
import {forgetFolder, showScripts} from './scripts-pane.js';

const {toBytes} = globalThis.dbmsBytes;

const kExactKey = 'dbms.exact';

function remembered(key) {
  try {
    return localStorage.getItem(key);
  } catch (error) {
    return null;
  }
}

function remember(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch (error) {
    // storage switched off: the choice holds until the page is left
  }
}

function setExact(exact) {
  session.exact = exact;
  $('exact').checked = exact;
}

// newSession(): a fresh session with the folder's files, as the page's own button starts one.
export function wireCourse(newSession) {
  setExact(remembered(kExactKey) === 'on');
  $('exact').addEventListener('change', (event) => {
    setExact(event.target.checked);
    remember(kExactKey, session.exact ? 'on' : 'off');
    log.note(session.exact
        ? 'Exact pipe behaviour: a line runs as on a pipe, and one that would end the program ' +
          'ends the session.'
        : 'Forgiving: a line with a mistake changes nothing, and the session goes on.');
  });
  $('start-afresh').addEventListener('click', () => startAfresh(newSession));
  const list = $('samples');
  for (const sample of kSamples) {
    const item = document.createElement('li');
    const button = makeButton('sample', sample.title, () => loadSample(sample, newSession));
    button.dataset.sample = sample.id;
    item.append(button, ' ', make('span', 'help', sample.about));
    list.appendChild(item);
  }
}

// Forgets the session, the folder's files and the editor's text, and starts an empty session.
// The script editor, where the page has one, clears itself through window.dbms.editor.clear(),
// or on the 'dbms-start-afresh' event. A script in the editor is not lost without asking.
async function startAfresh(newSession) {
  const editor = window.dbms && window.dbms.editor;
  const script = editor && typeof editor.text === 'function' ? editor.text() : '';
  if (/[^ \t\r\n\v\f]/.test(script)) {
    const lines = script.split('\n').length;
    const asked = 'Start afresh forgets the session, the files of its folder and the script ' +
        'editor\'s text (' + lines + (lines === 1 ? ' line' : ' lines') + '). Start afresh?';
    if (!confirm(asked)) return;
  }
  await keep.forgetAll();
  forgetFolder();
  if (editor && typeof editor.clear === 'function') editor.clear();
  window.dispatchEvent(new CustomEvent('dbms-start-afresh'));
  $('log').textContent = '';
  $('sample-tries').textContent = '';
  await newSession();
  log.note('Started afresh: no relations, no files, an empty editor, nothing kept in this browser.');
}

// The sample's script joins the folder, and a fresh session OPENs it; its queries are offered
// to try, each put into the statement line by a click.
async function loadSample(sample, newSession) {
  const name = sample.id + '.txt';
  let bytes;
  try {
    const response = await fetch('samples/' + name);
    if (!response.ok) throw new Error(String(response.status));
    bytes = toBytes(await response.arrayBuffer());
  } catch (error) {
    log.note('The sample ' + sample.title + ' could not be loaded (' + error.message + ').');
    return;
  }
  session.known[name] = bytes;
  await keep.putFiles({[name]: bytes});
  showScripts();
  await newSession();
  await typeAndRun('OPEN ' + sample.id + ' ;');
  log.note(sample.title + ' is loaded: ' + sample.about + '. Try: ' + sample.tries.join('   '));
  const tries = $('sample-tries');
  tries.textContent = '';
  tries.appendChild(make('p', 'help', 'Try these on ' + sample.title + ' (a click puts one in the line):'));
  const list = document.createElement('ul');
  for (const query of sample.tries) {
    const item = document.createElement('li');
    item.appendChild(makeButton('try', query, () => {
      $('line').value = query;
      $('line').focus();
    }));
    list.appendChild(item);
  }
  tries.appendChild(list);
}

// On load: the folder's files as kept, and the session kept in the browser run again, or a
// fresh session when none is kept.
export async function restoreOrStart() {
  const kept = await keep.load();
  session.known = kept.folder;
  showScripts();
  if (kept.start === null || kept.log.length === 0) {
    await start(false);
    return;
  }
  session.startFiles = kept.start;
  session.actions = kept.log;
  const lines = kept.log.filter((action) => action.line !== undefined).length;
  const count = lines + (lines === 1 ? ' line' : ' lines');
  log.note('Restoring the session kept in this browser: ' + count + ' to run again…');
  await start(true);
  if (session.ended) return;
  const missing = [...new Set(kept.notKept)];
  log.note(missing.length === 0
      ? 'The session is back as it was (' + count + ' run again). "Start afresh" forgets it.'
      : 'The session is back (' + count + ' run again), but without ' + missing.join(', ') +
        ', too large to keep in this browser: what read ' + (missing.length === 1 ? 'it' : 'them') +
        ' ran without ' + (missing.length === 1 ? 'it' : 'them') + '. "Start afresh" forgets the session.');
}

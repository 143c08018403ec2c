// The page's side of the engine: requests to the workers, whole scripts each in a fresh
// session, and the one interactive session the console types into.
//
// Lines go to the interactive session's worker one message each, and the page remembers the
// lines that finished and the files it added, so that after a stop a fresh worker can be
// brought to the same state by running them again; the browser keeps the same (keep.js), so
// that a reload brings the session back too. A line runs forgiven, as at the terminal, unless
// session.exact asks for a pipe's behaviour. This module draws nothing: what the panes
// are to show it hands to the view given to connect(), which the main module wires.

import './bytes.js';
import * as keep from './keep.js';

const {toBytes} = globalThis.dbmsBytes;

export class StoppedError extends Error {}

// The engine compiled once for the page and handed to every worker: a new session neither
// compiles it again nor starts over with code the browser has not optimised yet. A worker
// compiles it itself when the page could not.
let engine = null;
function compiledEngine() {
  if (engine === null) {
    engine = fetch('dbms.wasm')
        .then((response) => response.ok ? response.arrayBuffer() : Promise.reject())
        .then((bytes) => WebAssembly.compile(bytes))
        .catch(() => null);
  }
  return engine;
}

// Requests to one worker, answered in order.
export class EngineWorker {
  constructor() {
    this.worker = new Worker('worker.js');
    // Requests go once the engine has been handed over (or could not be).
    this.sent = compiledEngine().then((module) => {
      if (module) this.worker.postMessage({engine: module});
    });
    this.pending = new Map();
    this.nextId = 1;
    this.worker.onmessage = (event) => {
      const {id, result, error} = event.data;
      const waiting = this.pending.get(id);
      if (!waiting) return;
      this.pending.delete(id);
      if (error !== undefined) waiting.reject(new Error(error));
      else waiting.resolve(result);
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.failAll(new Error('the engine failed: ' + (event.message || 'unknown error')));
    };
  }

  // transfer: buffers among the fields that the worker takes over (they are detached here).
  request(op, fields = {}, transfer = []) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject});
      const message = Object.assign({id, op}, fields);
      this.sent.then(() => this.worker.postMessage(message, transfer)).catch((error) => {
        this.pending.delete(id);
        reject(error);
      });
    });
  }

  failAll(error) {
    for (const waiting of this.pending.values()) waiting.reject(error);
    this.pending.clear();
  }

  terminate() {
    this.worker.terminate();
    this.failAll(new StoppedError('stopped'));
  }
}

// Bytes of the page's own for a request: the caller's bytes copied (a string's UTF-8 is new
// already), so that the worker takes them over instead of a copy made on sending and another
// on receiving, and the caller keeps its own.
function ownBytes(data) {
  const bytes = toBytes(data);
  return bytes === data || bytes.buffer === data ? bytes.slice() : bytes;
}

// Whole scripts run in a worker of their own, each in a fresh session.
let scriptWorker = null;
export function runScript(input, files = {}) {
  if (scriptWorker === null) scriptWorker = new EngineWorker();
  const copies = {};
  for (const [name, data] of Object.entries(files || {})) copies[name] = ownBytes(data);
  const bytes = ownBytes(input);
  const buffers = [bytes, ...Object.values(copies)].map((b) => b.buffer);
  return scriptWorker.request('script', {input: bytes, files: copies}, buffers);
}

// The interactive session.
export const session = {
  worker: null,
  actions: [],     // {line, exact}, {line, op} or {files}, in order, since the session started
  inFlight: [],    // lines sent and not answered yet, oldest first
  ended: false,
  ready: null,     // Promise of the running session
  generation: 0,   // bumped whenever the worker is replaced
  known: {},       // the latest bytes of every script, kept, picked or saved: a new session's folder
  startFiles: {},  // the folder the running session started with
  exact: false,    // lines run as on a pipe: a mistake may end the session
};

// What the panes are told: words(words) of the language as a session starts (see the worker's
// start), prompt(text), busy(busy, text), entryEnabled(enabled, why),
// relations(list), output(line, stdout, hints), saved(files), tree(line, tree, batch) (batch the
// same object for the lines sent together),
// ended(status, stdout, failure), unrun(count) for lines sent after the one that ended the
// session, and failed(error). The hints of a line sent with check are
// {diagnostics, corrected}, else null.
let view = null;

export function connect(handlers) {
  view = handlers;
}

// A request to the interactive session's worker once the session has started.
export async function request(op, fields) {
  await session.ready;
  return session.worker.request(op, fields);
}

// A session in a fresh worker: a new one with the known files in its folder, or (replay) the
// running one brought back by running again what it had done (session.startFiles and
// session.actions, after a stop or as kept across a reload).
export async function start(replay) {
  const generation = ++session.generation;
  if (session.worker) session.worker.terminate();
  session.worker = new EngineWorker();
  session.inFlight = [];
  session.ended = false;
  const doing = replay ? 'Restoring the session…' : 'Starting a session…';
  view.busy(true, doing);
  view.entryEnabled(false, doing);
  const worker = session.worker;
  session.ready = (async () => {
    if (!replay) {
      session.startFiles = Object.assign({}, session.known);
      keep.startSession(session.startFiles);
    }
    let result = await worker.request('start', {files: session.startFiles});
    view.words(result.words);
    view.prompt(result.prompt);
    if (replay) {
      let lines = [];  // {line, exact}
      const flush = async () => {
        if (lines.length === 0) return;
        result = await worker.request('replay', {lines});
        lines = [];
      };
      for (const action of session.actions) {
        if (action.op !== undefined) {
          await flush();
          result = await worker.request(action.op, {line: action.line, details: true});
        } else if (action.line !== undefined) {
          lines.push({line: action.line, exact: Boolean(action.exact)});
        } else {
          await flush();
          await worker.request('writeFiles', {files: action.files});
        }
      }
      await flush();
    } else {
      session.actions = [];
    }
    if (generation !== session.generation) return;
    view.relations(result.relations);
    view.busy(false, 'Ready.');
    view.entryEnabled(true);
  })();
  try {
    await session.ready;
  } catch (error) {
    if (!(error instanceof StoppedError)) failed(error);
  }
}

// Sends lines to run one after another; the last one asks for the relations, every one for its
// tree (so that each line of a paste can be drawn), and with check every one for its
// diagnostics. One promise a line, of its result, or of null
// when it did not finish in this session. A line of a console command that the page runs
// through controls of its own (\import) goes with that command's request op instead.
export function send(lines, check = false, op = 'line') {
  if (session.ended) return [];
  const promises = [];
  const exact = session.exact;
  const batch = {};  // the trees of these lines are drawn as one set
  lines.forEach((line, i) => {
    const details = i === lines.length - 1;
    session.inFlight.push(line);
    const generation = session.generation;
    const promise = session.worker.request(op, {line, details, check, exact, tree: true}).then(
        (result) => {
          if (generation !== session.generation) return null;
          lineFinished(line, exact, result, details, op, batch);
          return result;
        },
        (error) => {
          const current = generation === session.generation;
          if (!(error instanceof StoppedError) && current) failed(error);
          return null;
        });
    promises.push(promise);
  });
  showRunning();
  return promises;
}

const kNamedLength = 80;  // of a line named in the header while it runs

// "Running: LINE", and how many lines wait after it.
function showRunning() {
  if (session.inFlight.length === 0) return;
  const line = session.inFlight[0];
  const named = line.length > kNamedLength ? line.slice(0, kNamedLength - 1) + '…' : line;
  const waiting = session.inFlight.length - 1;
  view.busy(true, 'Running: ' + named +
      (waiting > 0 ? ' (' + waiting + (waiting === 1 ? ' line waits' : ' lines wait') + ')' : ''));
}

function lineFinished(line, exact, result, details, op, batch) {
  session.inFlight.shift();
  if (session.ended) return;  // lines sent after the one that ended the session
  const action = op === 'line' ? {line, exact} : {line, op};
  session.actions.push(action);
  keep.append(action);
  const hints = result.diagnostics
      ? {diagnostics: result.diagnostics, corrected: result.corrected}
      : null;
  view.output(line, result.stdout, hints);
  if (Object.keys(result.files || {}).length > 0) {
    Object.assign(session.known, result.files);
    view.saved(result.files);
  }
  if (result.status >= 0) {
    session.ended = true;
    keep.forgetSession();
    view.ended(result.status, result.stdout, result.failure || '');
    if (session.inFlight.length > 0) view.unrun(session.inFlight.length);
    return;
  }
  if (details) view.relations(result.relations);
  if (result.tree) view.tree(line, result.tree, result.sql, batch);
  if (session.inFlight.length === 0) view.busy(false, 'Ready.');
  else showRunning();
}

function failed(error) {
  session.ended = true;
  view.failed(error);
}

// Files (name -> bytes) for the folder of the running session and of every later one; false
// when the session has ended and they only wait for the next. Those too large to keep are
// left out of what a reload brings back.
export async function addFiles(files) {
  Object.assign(session.known, files);
  await session.ready;
  if (session.ended) return false;
  session.actions.push({files});
  const {kept, tooLarge} = keep.keepable(files);
  keep.append({files: kept, notKept: tooLarge});
  await session.worker.request('writeFiles', {files});
  return true;
}

// A file left out of the folder of every later session.
export function forget(name) {
  delete session.known[name];
}

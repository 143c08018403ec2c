// The page's side of the engine: requests to the workers, whole scripts each in a fresh
// session, and the one interactive session the console types into.
//
// Lines go to the interactive session's worker one message each, and the page remembers the
// lines that finished and the files it added, so that after a stop a fresh worker can be
// brought to the same state by running them again. This module draws nothing: what the panes
// are to show it hands to the view given to connect(), which the main module wires.

import './bytes.js';

const {toBytes} = globalThis.dbmsBytes;

export class StoppedError extends Error {}

// Requests to one worker, answered in order.
export class EngineWorker {
  constructor() {
    this.worker = new Worker('worker.js');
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

  request(op, fields = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject});
      this.worker.postMessage(Object.assign({id, op}, fields));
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

// Whole scripts run in a worker of their own, each in a fresh session.
let scriptWorker = null;
export function runScript(input, files = {}) {
  if (scriptWorker === null) scriptWorker = new EngineWorker();
  const copies = {};
  for (const [name, data] of Object.entries(files || {})) copies[name] = toBytes(data);
  return scriptWorker.request('script', {input: toBytes(input), files: copies});
}

// The interactive session.
export const session = {
  worker: null,
  actions: [],     // {line}, {line, op} or {files}, in order, since the session started
  inFlight: [],    // lines sent and not answered yet, oldest first
  ended: false,
  ready: null,     // Promise of the running session
  generation: 0,   // bumped whenever the worker is replaced
  known: {},       // the latest bytes of every script, kept, picked or saved: a new session's folder
  startFiles: {},  // the folder the running session started with
};

// What the panes are told: prompt(text), busy(busy, text), entryEnabled(enabled),
// relations(list), output(line, stdout, hints), saved(files), tree(line, tree),
// ended(status, stdout) and failed(error). The hints of a line sent with check are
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
// running one brought back by running again what it had done.
export async function start(replay) {
  const generation = ++session.generation;
  if (session.worker) session.worker.terminate();
  session.worker = new EngineWorker();
  session.inFlight = [];
  session.ended = false;
  view.busy(true, replay ? 'Restoring the session…' : 'Starting a session…');
  const worker = session.worker;
  session.ready = (async () => {
    if (!replay) session.startFiles = Object.assign({}, session.known);
    let result = await worker.request('start', {files: session.startFiles});
    view.prompt(result.prompt);
    if (replay) {
      let lines = [];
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
          lines.push(action.line);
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

// Sends lines to run one after another; the last one asks for the relations and the tree, and
// with check every one asks for its diagnostics. One promise a line, of its result, or of null
// when it did not finish in this session. A line of a console command that the page runs
// through controls of its own (\import) goes with that command's request op instead.
export function send(lines, check = false, op = 'line') {
  if (session.ended) return [];
  const promises = [];
  lines.forEach((line, i) => {
    const details = i === lines.length - 1;
    session.inFlight.push(line);
    view.busy(true, 'Running…');
    const generation = session.generation;
    const promise = session.worker.request(op, {line, details, check}).then(
        (result) => {
          if (generation !== session.generation) return null;
          lineFinished(line, result, details, op);
          return result;
        },
        (error) => {
          const current = generation === session.generation;
          if (!(error instanceof StoppedError) && current) failed(error);
          return null;
        });
    promises.push(promise);
  });
  return promises;
}

function lineFinished(line, result, details, op) {
  session.inFlight.shift();
  if (session.ended) return;  // lines sent after the one that ended the session
  session.actions.push(op === 'line' ? {line} : {line, op});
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
    view.ended(result.status, result.stdout);
    return;
  }
  if (details) {
    view.relations(result.relations);
    if (result.tree) view.tree(line, result.tree);
  }
  if (session.inFlight.length === 0) view.busy(false, 'Ready.');
}

function failed(error) {
  session.ended = true;
  view.failed(error);
}

// Files (name -> bytes) for the folder of the running session and of every later one; false
// when the session has ended and they only wait for the next.
export async function addFiles(files) {
  Object.assign(session.known, files);
  await session.ready;
  if (session.ended) return false;
  session.actions.push({files});
  await session.worker.request('writeFiles', {files});
  return true;
}

// A file left out of the folder of every later session.
export function forget(name) {
  delete session.known[name];
}

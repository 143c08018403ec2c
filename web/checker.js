// The editor's checker: a worker of its own that follows the console's session (it runs again
// every line that finished there, and takes every file added), so that checking a script, which
// runs its lines on a copy of the catalogue, never holds up the console or a run. A check that
// takes longer than the time limit is given up, and the worker is started afresh for the next.

import {EngineWorker, session} from './session.js';

export class CheckTooSlow extends Error {}

export const limits = {time: 5000};  // ms a check may take

let worker = null;
let followed = null;  // the session.actions the worker has followed
let done = 0;         // how many of them it has run or taken

function restart() {
  if (worker) worker.terminate();
  worker = null;
}

// Brings the worker to the session's state: started with the session's first folder when the
// session is new to it, then the actions it has not seen yet.
async function follow() {
  if (worker === null || followed !== session.actions) {
    restart();
    worker = new EngineWorker();
    followed = session.actions;
    done = 0;
    await worker.request('start', {files: session.startFiles});
  }
  // Lines ({line, exact}) go in runs; a console command's line ({line, op}) and added files
  // go one by one, as the session ran them.
  const plain = (action) => action.line !== undefined && action.op === undefined;
  while (done < followed.length) {
    const lines = [];
    while (done < followed.length && plain(followed[done])) {
      const {line, exact} = followed[done++];
      lines.push({line, exact: Boolean(exact)});
    }
    if (lines.length > 0) await worker.request('replay', {lines});
    if (done === followed.length) break;
    const action = followed[done++];
    if (action.op !== undefined) await worker.request(action.op, {line: action.line});
    else await worker.request('writeFiles', {files: action.files});
  }
}

async function checkNow(text) {
  try {
    await follow();
  } catch (error) {
    restart();
    throw error;
  }
  const current = worker;
  let timer = 0;
  const tooSlow = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new CheckTooSlow('too slow')), limits.time);
  });
  try {
    return await Promise.race([current.request('checkScript', {text}), tooSlow]);
  } catch (error) {
    if (worker === current) restart();  // too slow, or the worker failed: a fresh one next time
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

let queue = Promise.resolve();

// The diagnostics of a script as it would run on in the console's session: [{line, column,
// length, severity, message, help, fix}]. Checks run one at a time; rejects with CheckTooSlow.
export function checkScript(text) {
  const result = queue.then(() => checkNow(text));
  queue = result.catch(() => {});
  return result;
}

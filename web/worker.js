// The page's worker: runs whole scripts in fresh sessions, and one interactive session whose
// lines arrive one message at a time, so that the page can stop it between any two lines by
// ending the worker. Every request {id, op, ...} gets one reply {id, result} or {id, error}.
'use strict';

importScripts('engine.js');

let session = null;  // the interactive session
let words = null;    // the language's words, from the engine's tables
let sqlDialect = 0;  // the SQL view's dialect: 0 PostgreSQL, 1 SQLite, 2 DuckDB

function firstWord(line) {
  const match = /^[ \t\r\v\f]*([^ \t\r\v\f]*)/.exec(line);
  return match ? match[1] : '';
}

// The line that a typed line's diagnostics offer corrected, as the terminal offers it: the
// first fix, taken further by the core against the catalogue after the line ran; '' when no
// diagnostic has a fix.
function correctedLine(diagnostics) {
  const first = diagnostics.find((d) => d.fix !== '');
  return first ? session.furtherCorrected(first.fix) : '';
}

function runLine(line, exact) {
  return exact ? session.runLine(line) : session.runTypedLine(line);
}

const handlers = {
  script: (m) => runScript(m.input, m.files),

  async start(m) {
    session = await EngineSession.create(m.files);
    words = session.words();
    return {relations: session.relations(), prompt: session.prompt(), words};
  },

  // One line: its output and the session's state after it. With exact it runs as on a pipe,
  // else forgiven as at the terminal. With details, also the relations (pasted lines ask for
  // them on the last line only); with details or tree, the operator tree of a query or a SHOW
  // of an expression, as the line met the catalogue, and its SQL; with check, also the
  // diagnostics of the line against the catalogue it met, held to what its run did, and the
  // line corrected. Once the
  // session has ended, failure is the message that ended it.
  line(m) {
    if (m.check) session.check(m.line);  // against the catalogue the line meets
    const stdout = runLine(m.line, m.exact);
    const status = session.status();
    const word = firstWord(m.line);
    // Only the statements that name a script write files: SAVE, directly or from a script that
    // OPEN replays.
    const files = words.scripts.includes(word) ? session.changedFiles() : {};
    const result = {stdout, status, files};
    if (status > 0) result.failure = session.endingFailure();
    if (m.check) {
      result.diagnostics = session.heldToRun();
      result.corrected = correctedLine(result.diagnostics);
    }
    if (m.details) result.relations = session.relations();
    if (m.details || m.tree) {
      result.tree = status < 0 ? session.expressionTree(m.line) : null;
      if (result.tree) result.sql = {dialect: sqlDialect, text: session.sqlLatest(sqlDialect)};
    }
    return result;
  },

  // A line of \import, run as the terminal runs it; answered as a line is.
  import(m) {
    const stdout = session.importCsv(m.line);
    const result = {stdout, status: session.status(), files: {}};
    if (m.details) result.relations = session.relations();
    return result;
  },

  // Lines ({line, exact}) run again in a fresh session, after a stop or a reload; their
  // output is not wanted.
  replay(m) {
    for (const {line, exact} of m.lines) runLine(line, exact);
    session.changedFiles();
    return {status: session.status(), relations: session.relations()};
  },

  writeFiles(m) {
    session.writeFiles(m.files);
    session.changedFiles();
    return {};
  },

  relations: () => session.relations(),
  rows: (m) => session.relationRows(m.index, m.offset, m.count),
  expressionRows: (m) => session.expressionRows(m.text, m.offset, m.count),
  tree: (m) => session.expressionTree(m.line),
  // The dialect of the SQL beside the tree from now on, and the SQL of the latest line in it.
  sql(m) {
    sqlDialect = m.dialect;
    return session.sqlLatest(sqlDialect);
  },
  check: (m) => session.check(m.line),
  checkScript: (m) => session.checkScript(m.text),
  csv: (m) => m.index !== undefined ? session.relationCsv(m.index) : session.expressionCsv(m.text),
  complete: (m) => session.complete(m.line, m.start, m.end),
  files: () => session.readFiles(),
  key: (m) => runKey(m.input, m.files, m.names),
  grade: (m) => session.grade(m.expected, m.match, m.title),
};

// The buffers of the bytes in a reply (its output, its files, or the reply itself), handed over
// to the page instead of copied: each is the worker's own, none is the module's memory.
function handedOver(result) {
  const buffers = new Set();
  const add = (value) => {
    if (value instanceof Uint8Array) buffers.add(value.buffer);
  };
  add(result);
  if (result && typeof result === 'object') {
    add(result.stdout);
    for (const bytes of Object.values(result.files || {})) add(bytes);
  }
  return [...buffers];
}

// Requests are handled strictly in arrival order, each after the previous one has finished.
let queue = Promise.resolve();

async function handle(message) {
  try {
    const handler = handlers[message.op];
    if (!handler) throw new Error('unknown request ' + message.op);
    if (!['script', 'start', 'key'].includes(message.op) && session === null) {
      throw new Error('no session');
    }
    const result = await handler(message);
    self.postMessage({id: message.id, result}, handedOver(result));
  } catch (error) {
    const errno = error && error.errno !== undefined ? ' (errno ' + error.errno + ')' : '';
    self.postMessage({id: message.id, error: String((error && error.stack) || error) + errno});
  }
}

// The page hands over the engine it compiled before any request.
self.onmessage = (event) => {
  if (event.data.engine) {
    useEngine(event.data.engine);
    return;
  }
  queue = queue.then(() => handle(event.data));
};

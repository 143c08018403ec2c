// The engine inside a worker: the WebAssembly module compiled once, and a fresh instance of it
// (its own memory, catalogue and file system) for every session. Loaded by worker.js.
'use strict';

importScripts('bytes.js', 'dbms.js');

const {toBytes, toText} = self.dbmsBytes;

const kFolder = '/session';  // the session's current folder: its script files
const kInput = '/input';     // standard input of a whole script, outside the folder

let compiled = null;  // Promise of the WebAssembly.Module

// The module compiled elsewhere (by the page), for every session from now on.
function useEngine(module) {
  compiled = Promise.resolve(module);
}

function compiledModule() {
  if (compiled === null) {
    compiled = fetch('dbms.wasm')
        .then((response) => {
          if (!response.ok) throw new Error('dbms.wasm: ' + response.status);
          return response.arrayBuffer();
        })
        .then((bytes) => WebAssembly.compile(bytes));
  }
  return compiled;
}

// The bytes a run prints, collected as the module hands them over, in one buffer that doubles
// as it fills (moved to its larger size where the browser can, not copied). Room given at the
// start that the run does not fill costs nothing until written.
class Output {
  constructor(room = 1 << 16) {
    this.buffer = new ArrayBuffer(room);
    this.length = 0;
  }

  write(bytes) {
    const length = this.length + bytes.length;
    if (length > this.buffer.byteLength) this.grow(length);
    new Uint8Array(this.buffer, this.length, bytes.length).set(bytes);
    this.length = length;
  }

  grow(length) {
    const size = Math.max(length, 2 * this.buffer.byteLength);
    if (this.buffer.transfer) {
      this.buffer = this.buffer.transfer(size);
    } else {
      const larger = new ArrayBuffer(size);
      new Uint8Array(larger).set(this.bytes());
      this.buffer = larger;
    }
  }

  bytes() {
    return new Uint8Array(this.buffer, 0, this.length);
  }
}

// One session: a module instance with its folder, and calls that hand back plain values.
class EngineSession {
  static async create(files) {
    const wasm = await compiledModule();
    const module = await createDbmsModule({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance));
        return {};
      },
      print() {},
      printErr() {},
    });
    const session = new EngineSession(module);
    module.FS.mkdir(kFolder);
    module.FS.chdir(kFolder);
    session.writeFiles(files || {});
    session.seen = session.fileStamps();
    return session;
  }

  constructor(module) {
    this.m = module;
    this.seen = new Map();
  }

  // Copies bytes into the module's memory for the duration of fn(pointer, length).
  withBytes(bytes, fn) {
    const pointer = this.m._malloc(bytes.length + 1);
    this.m.HEAPU8.set(bytes, pointer);
    this.m.HEAPU8[pointer + bytes.length] = 0;
    try {
      return fn(pointer, bytes.length);
    } finally {
      this.m._free(pointer);
    }
  }

  // Runs fn with what the module prints collected (room: bytes to make room for at the start):
  // the bytes printed.
  printed(fn, room) {
    this.m.dbmsOutput = new Output(room);
    try {
      fn();
      return this.m.dbmsOutput.bytes();
    } finally {
      this.m.dbmsOutput = null;
    }
  }

  resultBytes() {
    const pointer = this.m._dbms_result_data();
    const size = this.m._dbms_result_size();
    return this.m.HEAPU8.slice(pointer, pointer + size);
  }

  resultJson() {
    return JSON.parse(toText(this.resultBytes()));
  }

  status() {
    return this.m._dbms_status();
  }

  prompt() {
    const start = this.m._dbms_prompt();
    let end = start;
    while (this.m.HEAPU8[end] !== 0) ++end;
    return toText(this.m.HEAPU8.subarray(start, end));
  }

  runLine(line) {
    return this.printed(() => this.withBytes(toBytes(line), (p, n) => this.m._dbms_run_line(p, n)));
  }

  // Runs a line of the console's \import command as the terminal does: the bytes it printed.
  importCsv(line) {
    return this.printed(() => this.withBytes(toBytes(line), (p, n) => this.m._dbms_import(p, n)));
  }

  // One line as typed, forgiven as at the terminal: a mistake changes nothing.
  runTypedLine(line) {
    return this.printed(
        () => this.withBytes(toBytes(line), (p, n) => this.m._dbms_run_typed_line(p, n)));
  }

  // Once ended with status 1, the failure message that ended the session ('' when none).
  endingFailure() {
    this.m._dbms_ending_failure();
    return toText(this.resultBytes());
  }

  // input: bytes that the session may keep (the file takes them as they are, without a copy).
  // A script prints about as many bytes as it has, prompts and echoes included: room for twice
  // as many spares the output most of its growing.
  runPipe(input) {
    const bytes = toBytes(input);
    this.m.FS.writeFile(kInput, bytes, {canOwn: true});
    return this.printed(() => this.withBytes(toBytes(kInput), (p) => this.m._dbms_run_pipe(p)),
                        2 * bytes.length + (1 << 16));
  }

  relations() {
    this.m._dbms_relations();
    return this.resultJson();
  }

  // The language's words, from the engine's statement and operator tables: {statements,
  // scripts, following, prefix, operators} (see dbms_words in glue.cpp).
  words() {
    this.m._dbms_words();
    return this.resultJson();
  }

  relationRows(index, offset, count) {
    this.m._dbms_relation_rows(index, offset, count);
    return this.resultJson();
  }

  expressionRows(text, offset, count) {
    this.withBytes(toBytes(text), (p) => this.m._dbms_expression_rows(p, offset, count));
    return this.resultJson();
  }

  // The bytes \export writes for the relation at a catalogue position (a Uint8Array), or null.
  relationCsv(index) {
    return this.m._dbms_relation_csv(index) ? this.resultBytes() : null;
  }

  // The same for the value of an expression.
  expressionCsv(text) {
    const found = this.withBytes(toBytes(text), (p) => this.m._dbms_expression_csv(p));
    return found ? this.resultBytes() : null;
  }

  // The SQL of the line that ran last (dialect: 0 PostgreSQL, 1 SQLite, 2 DuckDB), as a text.
  sqlLatest(dialect) {
    this.m._dbms_sql_latest(dialect);
    return toText(this.resultBytes());
  }

  expressionTree(line) {
    this.withBytes(toBytes(line), (p) => this.m._dbms_expression_tree(p));
    return this.resultJson();
  }

  // A fix taken further while the corrected line gets a fix of its own.
  furtherCorrected(line) {
    this.withBytes(toBytes(line), (p) => this.m._dbms_further_corrected(p));
    return toText(this.resultBytes());
  }

  // What is wrong in a line against the catalogue as it stands, before it runs: [{severity,
  // column, length, message, help, fix}], column and length counting the line's UTF-8 bytes.
  check(line) {
    this.withBytes(toBytes(line), (p) => this.m._dbms_check(p));
    return this.resultJson();
  }

  // After the line checked last has run: what check said of it, held to what the run did (a
  // failure it missed is an error, an error the run did not meet is left out).
  heldToRun() {
    this.m._dbms_held_to_run();
    return this.resultJson();
  }

  // What is wrong in a script of lines that would run one after another in this session, each
  // line checked against the catalogue the lines before it made; the session is not changed:
  // [{line, column, length, severity, message, help, fix}], line and column from 1, column and
  // length counting UTF-8 bytes. Blank lines are passed over.
  checkScript(text) {
    this.withBytes(toBytes(text), (p) => this.m._dbms_check_script(p));
    return this.resultJson();
  }

  // Completions of the word at UTF-16 positions [start, end) of line.
  complete(line, start, end) {
    const byteStart = toBytes(line.slice(0, start)).length;
    const byteEnd = byteStart + toBytes(line.slice(start, end)).length;
    this.withBytes(toBytes(line), (p) => this.m._dbms_complete(p, byteStart, byteEnd));
    return this.resultJson();
  }

  // The first relation of each name the session stores: [{name, columns, rows}].
  gradedRelations(names) {
    this.withBytes(toBytes(names.join(',')), (p) => this.m._dbms_graded_relations(p));
    return this.resultJson();
  }

  // The session's relations graded against expected ones ([{name, columns, rows}]) as the
  // console grades a submission; match: 'bag', 'order' or 'set'. {report, verdict}, or null.
  grade(expected, match, title) {
    let encoded = '';
    const field = (value) => {
      const text = String(value);
      encoded += toBytes(text).length + ':' + text;
    };
    field(expected.length);
    for (const relation of expected) {
      field(relation.name);
      field(relation.columns.length);
      relation.columns.forEach(field);
      field(relation.rows.length);
      for (const row of relation.rows) row.forEach(field);
    }
    const how = ['bag', 'order', 'set'].indexOf(match);
    this.withBytes(toBytes(encoded), (p, n) => this.withBytes(toBytes(title), (t) =>
      this.m._dbms_grade(p, n, how, t)));
    return this.resultJson();
  }

  // Files named by paths relative to the folder ("a.txt", "sub/b.txt"); parents are made. The
  // bytes are the worker's own (a request's), so a file takes them as they are, without a copy,
  // unless another file has their buffer.
  writeFiles(files) {
    const FS = this.m.FS;
    const taken = new Set();
    for (const [name, data] of Object.entries(files)) {
      const path = kFolder + '/' + name;
      const parent = path.slice(0, path.lastIndexOf('/'));
      if (parent.length > kFolder.length) FS.mkdirTree(parent);
      const bytes = toBytes(data);
      FS.writeFile(path, bytes, {canOwn: !taken.has(bytes.buffer)});
      taken.add(bytes.buffer);
    }
  }

  // Every regular file below the folder: path relative to it -> bytes.
  readFiles() {
    const files = {};
    this.walk((relative, path) => {
      files[relative] = this.m.FS.readFile(path);
    });
    return files;
  }

  walk(visit, folder = kFolder, prefix = '') {
    const FS = this.m.FS;
    for (const name of FS.readdir(folder)) {
      if (name === '.' || name === '..') continue;
      const path = folder + '/' + name;
      const stat = FS.stat(path);
      if (FS.isDir(stat.mode)) {
        this.walk(visit, path, prefix + name + '/');
      } else if (FS.isFile(stat.mode)) {
        visit(prefix + name, path, stat);
      }
    }
  }

  fileStamps() {
    const stamps = new Map();
    this.walk((relative, path, stat) => {
      stamps.set(relative, stat.mtime.getTime() + ':' + stat.size + ':' + stat.ino);
    });
    return stamps;
  }

  // The files written or replaced since the last call: path -> bytes.
  changedFiles() {
    const now = this.fileStamps();
    const changed = {};
    for (const [relative, stamp] of now) {
      if (this.seen.get(relative) !== stamp) {
        changed[relative] = this.m.FS.readFile(kFolder + '/' + relative);
      }
    }
    this.seen = now;
    return changed;
  }
}

// A key run in a fresh session as on a pipe, and the first relation of each graded name it
// stored: {status, failure, relations}.
async function runKey(input, files, names) {
  const session = await EngineSession.create(files);
  session.runPipe(input);
  const status = session.status();
  return {status, failure: status > 0 ? session.endingFailure() : '',
          relations: session.gradedRelations(names)};
}

// A whole fresh session fed input as its standard input, as on a pipe.
async function runScript(input, files) {
  const session = await EngineSession.create(files);
  const stdout = session.runPipe(input);
  return {stdout, status: session.status(), files: session.readFiles()};
}

// The page: a console over one interactive session in a worker, the relations beside it, a
// paged table, the operator tree of each query, and scripts kept in the browser's storage.
// window.dbms drives the same engine from scripts; see the README.
'use strict';

(() => {
  const kPageRows = 100;
  const kLogEntries = 400;  // console entries kept on the page; older ones are dropped
  const kStorageKey = 'dbms.scripts';
  const kShownBytes = 32 * 1024;

  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  const $ = (id) => document.getElementById(id);

  // ------------------------------------------------------------------------------------------
  // Workers

  class StoppedError extends Error {}

  // Requests to one worker, answered in order.
  class EngineWorker {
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

  function toBytes(value) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    return encoder.encode(String(value));
  }

  // Whole scripts run in a worker of their own, each in a fresh session.
  let scriptWorker = null;
  function runScript(input, files = {}) {
    if (scriptWorker === null) scriptWorker = new EngineWorker();
    const copies = {};
    for (const [name, data] of Object.entries(files || {})) copies[name] = toBytes(data);
    return scriptWorker.request('script', {input: toBytes(input), files: copies});
  }

  // ------------------------------------------------------------------------------------------
  // Scripts kept in the browser: name -> bytes, stored as base64 so every byte survives.

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  const storage = {
    all() {
      try {
        const kept = JSON.parse(localStorage.getItem(kStorageKey) || '{}');
        const files = {};
        for (const [name, data] of Object.entries(kept)) files[name] = fromBase64(data);
        return files;
      } catch (error) {
        return {};
      }
    },
    put(files) {
      let kept = {};
      try {
        kept = JSON.parse(localStorage.getItem(kStorageKey) || '{}');
      } catch (error) {
        kept = {};
      }
      for (const [name, data] of Object.entries(files)) kept[name] = toBase64(data);
      try {
        localStorage.setItem(kStorageKey, JSON.stringify(kept));
        return true;
      } catch (error) {
        return false;  // storage full or switched off: the file still is in the session
      }
    },
    remove(name) {
      const kept = JSON.parse(localStorage.getItem(kStorageKey) || '{}');
      delete kept[name];
      localStorage.setItem(kStorageKey, JSON.stringify(kept));
    },
  };

  // ------------------------------------------------------------------------------------------
  // The interactive session. Lines go to the worker one message each; the page remembers the
  // lines that finished and the files it added, so that after a stop a fresh worker can be
  // brought to the same state by running them again.

  let prompt = $('prompt').textContent;  // the engine's own, once a session has started

  const state = {
    worker: null,
    actions: [],     // {line} or {files}, in order, since the session started
    inFlight: [],    // lines sent and not answered yet, oldest first
    ended: false,
    status: -1,
    relations: [],
    ready: null,     // Promise of the running session
    generation: 0,   // bumped whenever the worker is replaced
    known: {},       // the latest bytes of every script, kept, picked or saved: a new session's folder
  };

  async function startSession(replay) {
    const generation = ++state.generation;
    if (state.worker) state.worker.terminate();
    state.worker = new EngineWorker();
    state.inFlight = [];
    state.ended = false;
    state.status = -1;
    setBusy(true, replay ? 'Restoring the session…' : 'Starting a session…');
    const worker = state.worker;
    state.ready = (async () => {
      if (!replay) state.startFiles = Object.assign({}, state.known);
      let result = await worker.request('start', {files: state.startFiles});
      prompt = result.prompt;
      $('prompt').textContent = prompt;
      if (replay) {
        let lines = [];
        const flush = async () => {
          if (lines.length === 0) return;
          result = await worker.request('replay', {lines});
          lines = [];
        };
        for (const action of state.actions) {
          if (action.line !== undefined) {
            lines.push(action.line);
          } else {
            await flush();
            await worker.request('writeFiles', {files: action.files});
          }
        }
        await flush();
      } else {
        state.actions = [];
      }
      if (generation !== state.generation) return;
      showRelations(result.relations);
      setBusy(false, 'Ready.');
      setEntryEnabled(true);
    })();
    try {
      await state.ready;
    } catch (error) {
      if (!(error instanceof StoppedError)) engineFailed(error);
    }
  }

  function sendLines(lines) {
    if (state.ended) return [];
    const promises = [];
    lines.forEach((line, i) => {
      const details = i === lines.length - 1;
      state.inFlight.push(line);
      setBusy(true, 'Running…');
      const generation = state.generation;
      const promise = state.worker.request('line', {line, details}).then(
          (result) => {
            if (generation !== state.generation) return null;
            lineFinished(line, result, details);
            return result;
          },
          (error) => {
            const current = generation === state.generation;
            if (!(error instanceof StoppedError) && current) engineFailed(error);
            return null;
          });
      promises.push(promise);
    });
    return promises;
  }

  function lineFinished(line, result, details) {
    state.inFlight.shift();
    if (state.ended) return;  // lines sent after the one that ended the session
    state.actions.push({line});
    log.entry(line, result.stdout);
    const changed = Object.keys(result.files || {});
    if (changed.length > 0) {
      Object.assign(state.known, result.files);
      const kept = storage.put(result.files);
      for (const name of changed) log.saved(name, result.files[name], kept);
      showScripts();
    }
    if (result.status >= 0) {
      sessionEnded(result.status, result.stdout);
      return;
    }
    if (details) {
      showRelations(result.relations);
      if (result.tree) showTree(line, result.tree);
    }
    if (state.inFlight.length === 0) setBusy(false, 'Ready.');
  }

  function sessionEnded(status, stdout) {
    state.ended = true;
    state.status = status;
    const text = decoder.decode(stdout).replace(/\n+$/, '');
    const lastLine = text.slice(text.lastIndexOf('\n') + 1);
    $('ended-message').textContent = status === 0
        ? 'Session ended (exit status 0).'
        : 'Session ended with exit status 1: ' + (lastLine || 'the program stopped.');
    $('ended').hidden = false;
    setEntryEnabled(false);
    setBusy(false, 'Session ended.');
    $('new-session').focus();
  }

  function engineFailed(error) {
    state.ended = true;
    $('ended-message').textContent = 'Session ended: ' + error.message.split('\n')[0];
    $('ended').hidden = false;
    setEntryEnabled(false);
    setBusy(false, 'Session ended.');
  }

  async function stop() {
    if (state.inFlight.length === 0) return false;
    const stopped = state.inFlight[0];
    const dropped = state.inFlight.length - 1;
    log.note('Stopped: ' + stopped + (dropped > 0 ? ' (and ' + dropped + ' lines after it)' : '') +
             '. The relations are as they were before it.');
    await startSession(true);
    return true;
  }

  async function newSession() {
    $('ended').hidden = true;
    log.note('New session.');
    showTree(null, null);
    clearTable();
    await startSession(false);
    $('line').focus();
  }

  function setBusy(busy, text) {
    $('stop').disabled = !busy || state.inFlight.length === 0;
    $('engine-state').textContent = text;
    document.body.classList.toggle('busy', busy);
  }

  function setEntryEnabled(enabled) {
    $('line').disabled = !enabled;
    $('run').disabled = !enabled;
  }

  // ------------------------------------------------------------------------------------------
  // Console output. Entries are drawn once per frame, so thousands of pasted lines stay quick.

  const log = {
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
    entry(line, stdout) {
      const entry = document.createElement('div');
      entry.className = 'entry';
      const promptText = document.createElement('span');
      promptText.className = 'prompt';
      promptText.textContent = prompt;
      const typed = document.createElement('span');
      typed.className = 'typed';
      typed.textContent = line + '\n';
      const output = document.createElement('span');
      output.className = 'output';
      output.textContent = shown(stdout);
      entry.append(promptText, typed, output);
      this.add(entry);
    },
    note(text) {
      const note = document.createElement('div');
      note.className = 'note';
      note.textContent = text;
      this.add(note);
      return note;
    },
    saved(name, bytes, kept) {
      const note = this.note(kept ? name + ' is kept in this browser. '
                                  : name + ' was written, but the browser would not keep it. ');
      note.appendChild(downloadLink(name, bytes));
    },
  };

  // The output of one line as shown: very long output (a replayed script of many lines) keeps
  // its beginning and its end, so that the page stays quick.
  function shown(stdout) {
    if (stdout.length <= 2 * kShownBytes) return decoder.decode(stdout);
    const left = stdout.length - 2 * kShownBytes;
    return decoder.decode(stdout.subarray(0, kShownBytes)) +
        '\n[… ' + left + ' bytes not shown …]\n' +
        decoder.decode(stdout.subarray(stdout.length - kShownBytes));
  }

  // Hands bytes to the browser as a download named name, as a click on a link would.
  function offerDownload(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], {type}));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // The CSV of a relation ({index}) or of an expression's value ({text}) as a download: the
  // bytes \export writes, from the engine's own writer.
  async function downloadCsv(source) {
    await state.ready;
    const fields = source.index !== undefined ? {index: source.index} : {text: source.text};
    let bytes;
    try {
      bytes = await state.worker.request('csv', fields);
    } catch (error) {
      return;  // the session was stopped or ended meanwhile
    }
    if (bytes === null) {
      log.note('No CSV of ' + source.title + ': it has no columns, or no value.');
      return;
    }
    offerDownload(source.fileName, bytes, 'text/csv');
  }

  function csvButton(label, source) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'csv';
    button.textContent = 'CSV';
    button.setAttribute('aria-label', label);
    button.addEventListener('click', () => downloadCsv(source));
    return button;
  }

  function downloadLink(name, bytes) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'text/plain'}));
    link.download = name.slice(name.lastIndexOf('/') + 1);
    link.textContent = 'Download ' + name;
    return link;
  }

  // ------------------------------------------------------------------------------------------
  // Relations, table, tree, scripts

  function ordinal(n) {
    const tail = n % 100 >= 11 && n % 100 <= 13 ? 'th' : ({1: 'st', 2: 'nd', 3: 'rd'}[n % 10] || 'th');
    return n + tail;
  }

  function columnText(column) {
    const type = column.type === 'VARCHAR' ? 'VARCHAR(' + column.length + ')' : column.type;
    return column.name + ' ' + type + (column.key ? ' (key)' : '');
  }

  function showRelations(relations) {
    if (!relations) return;
    state.relations = relations;
    const list = $('relations');
    list.textContent = '';
    const seen = new Map();
    relations.forEach((relation, index) => {
      const count = (seen.get(relation.name) || 0) + 1;
      seen.set(relation.name, count);
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'relation';
      button.dataset.index = index;
      button.textContent = relation.name + (count > 1 ? ' (' + ordinal(count) + ' of that name)' : '');
      const rows = document.createElement('span');
      rows.className = 'rows';
      rows.textContent = relation.rows + (relation.rows === 1 ? ' row' : ' rows');
      const columns = document.createElement('span');
      columns.className = 'columns';
      columns.textContent = relation.columns.map(columnText).join(', ');
      rows.id = 'relation-rows-' + index;
      columns.id = 'relation-columns-' + index;
      button.setAttribute('aria-describedby', rows.id + ' ' + columns.id);
      const source = {index, title: button.textContent, fileName: relation.name + '.csv'};
      button.addEventListener('click', () => showTable(source));
      item.append(button, ' ', rows);
      if (relation.columns.length > 0) {
        item.append(' ', csvButton('Download ' + button.textContent + ' as CSV', source));
      }
      item.append(columns);
      list.appendChild(item);
    });
    $('no-relations').hidden = relations.length > 0;
    // A relation on show is shown afresh; one that is gone (or moved) leaves the table.
    const source = table.source;
    if (source && source.index !== undefined) {
      const relation = relations[source.index];
      if (relation && source.title.split(' ')[0] === relation.name) refreshTable();
      else clearTable();
    }
  }

  const table = {source: null, offset: 0, total: 0};

  function clearTable() {
    table.source = null;
    $('table-csv').hidden = true;
    $('table').hidden = true;
    $('pager').hidden = true;
    $('table-caption').textContent = 'Choose a relation or a node of a tree to see its rows.';
  }

  async function fetchPage(source, offset) {
    await state.ready;
    if (source.index !== undefined) {
      return state.worker.request('rows', {index: source.index, offset, count: kPageRows});
    }
    return state.worker.request('expressionRows', {text: source.text, offset, count: kPageRows});
  }

  async function showTable(source, offset = 0) {
    table.source = source;
    let page;
    try {
      page = await fetchPage(source, offset);
    } catch (error) {
      return;
    }
    if (table.source !== source) return;
    if (page === null) {
      $('table-csv').hidden = true;
      $('table').hidden = true;
      $('pager').hidden = true;
      $('table-caption').textContent =
          source.title + ': no value (evaluating it would end the session).';
      return;
    }
    table.offset = page.offset;
    table.total = page.total;
    drawTable(source.title, page);
  }

  function refreshTable() {
    if (table.source) showTable(table.source, table.offset);
  }

  function drawTable(title, page) {
    const element = $('table');
    element.textContent = '';
    const caption = document.createElement('caption');
    caption.textContent = title;
    element.appendChild(caption);
    const head = element.createTHead().insertRow();
    const numeric = page.columns.map((c) => c.type === 'INTEGER');
    const number = document.createElement('th');
    number.scope = 'col';
    number.textContent = '#';
    number.className = 'row-number';
    head.appendChild(number);
    for (const column of page.columns) {
      const cell = document.createElement('th');
      cell.scope = 'col';
      cell.textContent = column.name;
      cell.title = columnText(column);
      head.appendChild(cell);
    }
    const body = element.createTBody();
    page.rows.forEach((row, r) => {
      const tr = body.insertRow();
      const th = document.createElement('th');
      th.scope = 'row';
      th.className = 'row-number';
      th.textContent = page.offset + r + 1;
      tr.appendChild(th);
      row.forEach((value, c) => {
        const td = tr.insertCell();
        td.textContent = value;
        if (numeric[c]) td.className = 'number';
      });
    });
    element.hidden = false;
    $('table-csv').hidden = page.columns.length === 0;
    const last = page.offset + page.rows.length;
    $('table-caption').textContent = title + ': ' + page.columns.length + ' columns, ' + page.total +
        (page.total === 1 ? ' row.' : ' rows.');
    $('page-state').textContent = page.total === 0
        ? 'No rows'
        : 'Rows ' + (page.offset + 1) + '–' + last + ' of ' + page.total;
    $('pager').hidden = page.total <= kPageRows;
    $('first-page').disabled = $('previous-page').disabled = page.offset === 0;
    $('next-page').disabled = $('last-page').disabled = last >= page.total;
  }

  function turnPage(where) {
    if (!table.source) return;
    const lastOffset = Math.max(0, Math.floor((table.total - 1) / kPageRows) * kPageRows);
    const offsets = {
      first: 0,
      previous: Math.max(0, table.offset - kPageRows),
      next: Math.min(lastOffset, table.offset + kPageRows),
      last: lastOffset,
    };
    showTable(table.source, offsets[where]);
  }

  function showTree(line, tree) {
    const box = $('tree');
    box.textContent = '';
    if (!tree) {
      $('tree-caption').hidden = false;
      return;
    }
    $('tree-caption').hidden = true;
    const heading = document.createElement('p');
    heading.className = 'tree-line';
    heading.textContent = line;
    const root = document.createElement('ul');
    root.className = 'tree';
    root.setAttribute('aria-label', 'Expression tree of ' + line);
    root.appendChild(treeNode(tree));
    box.append(heading, root);
  }

  function treeNode(node) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'node';
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = node.label;
    const rows = document.createElement('span');
    rows.className = 'rows';
    rows.textContent = node.rows < 0 ? 'no value' : node.rows + (node.rows === 1 ? ' row' : ' rows');
    button.append(label, ' ', rows);
    button.title = node.text;
    // A bare relation name downloads as that name; any other part as result.csv.
    const fileName = (node.children.length === 0 ? node.label : 'result') + '.csv';
    button.addEventListener('click', () => showTable({text: node.text, title: node.text, fileName}));
    item.appendChild(button);
    if (node.children.length > 0) {
      const list = document.createElement('ul');
      for (const child of node.children) list.appendChild(treeNode(child));
      item.appendChild(list);
    }
    return item;
  }

  function showScripts() {
    const list = $('scripts');
    list.textContent = '';
    const files = storage.all();
    for (const name of Object.keys(files).sort()) {
      const item = document.createElement('li');
      const label = document.createElement('span');
      label.className = 'script-name';
      label.textContent = name;
      item.appendChild(label);
      const base = name.endsWith('.txt') ? name.slice(0, -4) : null;
      if (base !== null && base.length > 0 && !/[ \t\r\n\v\f]/.test(base)) {
        const open = document.createElement('button');
        open.type = 'button';
        open.textContent = 'OPEN ' + base;
        open.addEventListener('click', () => typeAndRun('OPEN ' + base + ' ;'));
        item.append(' ', open);
      }
      const forget = document.createElement('button');
      forget.type = 'button';
      forget.textContent = 'Forget';
      forget.setAttribute('aria-label', 'Forget ' + name);
      forget.addEventListener('click', () => {
        storage.remove(name);
        delete state.known[name];
        showScripts();
      });
      item.append(' ', downloadLink(name, files[name]), ' ', forget);
      list.appendChild(item);
    }
  }

  // Files picked or dropped join the folder (and the browser's storage, for scripts).
  async function addFiles(fileList) {
    const files = {};
    for (const file of fileList) files[file.name] = toBytes(await file.arrayBuffer());
    if (Object.keys(files).length === 0) return;
    Object.assign(state.known, files);
    storage.put(files);
    showScripts();
    await state.ready;
    if (state.ended) return;
    state.actions.push({files});
    await state.worker.request('writeFiles', {files});
    for (const name of Object.keys(files)) log.note(name + ' is in the folder now.');
  }

  // ------------------------------------------------------------------------------------------
  // The statement line: history, completion, paste

  const history = {lines: [], position: 0, draft: ''};

  function remember(line) {
    if (!/[^ \t\r\v\f]/.test(line)) return;
    if (history.lines[history.lines.length - 1] === line) return;
    history.lines.push(line);
  }

  function runLines(lines) {
    for (const line of lines) remember(line);
    history.position = history.lines.length;
    history.draft = '';
    return sendLines(lines);
  }

  function typeAndRun(line) {
    if (state.ended) return Promise.resolve(null);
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
    await state.ready;
    const found = await state.worker.request('complete', {line, start, end: cursor});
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

  function onKey(event) {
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

  function onPaste(event) {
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

  function onSubmit(event) {
    event.preventDefault();
    const input = $('line');
    if (input.disabled) return;
    const line = input.value;
    input.value = '';
    runLines([line]);
  }

  // ------------------------------------------------------------------------------------------
  // window.dbms

  window.dbms = {
    // A whole fresh session fed input (a string or a Uint8Array) as standard input, with files
    // (name -> string or Uint8Array) in its folder: {stdout, status, files}.
    runScript,
    // Runs a line in the page's session as if typed: {stdout, status}, status -1 while the
    // session goes on.
    async run(line) {
      await state.ready;
      const result = await typeAndRun(line);
      return result && {stdout: result.stdout, status: result.status};
    },
    // The stored relations: [{name, columns: [{name, type, key}], rows}].
    async relations() {
      await state.ready;
      return state.worker.request('relations');
    },
    // Rows [offset, offset + count) of the relation at a catalogue position.
    async rows(index, offset = 0, count = kPageRows) {
      await state.ready;
      return state.worker.request('rows', {index, offset, count});
    },
    // The bytes \export writes for the relation at a catalogue position: a Uint8Array, or null
    // when there is no relation there (or it has no columns).
    async csv(index) {
      if (!Number.isInteger(index) || index < 0) return null;
      await state.ready;
      return state.worker.request('csv', {index});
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
    async files() {
      await state.ready;
      return state.worker.request('files');
    },
    // Stops the running statement; resolves to false when nothing was running.
    stop,
    newSession,
    get ended() {
      return state.ended;
    },
    get busy() {
      return state.inFlight.length > 0;
    },
    ready: null,
  };

  function wire() {
    $('entry').addEventListener('submit', onSubmit);
    $('line').addEventListener('keydown', onKey);
    $('line').addEventListener('paste', onPaste);
    $('stop').addEventListener('click', () => {
      stop();
      $('line').focus();
    });
    $('new-session').addEventListener('click', newSession);
    $('first-page').addEventListener('click', () => turnPage('first'));
    $('previous-page').addEventListener('click', () => turnPage('previous'));
    $('next-page').addEventListener('click', () => turnPage('next'));
    $('last-page').addEventListener('click', () => turnPage('last'));
    $('table-csv').addEventListener('click', () => {
      if (table.source) downloadCsv(table.source);
    });
    $('pick-files').addEventListener('change', (event) => {
      addFiles(event.target.files);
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
      if (event.dataTransfer && event.dataTransfer.files) addFiles(event.dataTransfer.files);
    });
  }

  wire();
  state.known = storage.all();
  showScripts();
  window.dbms.ready = startSession(false).then(() => {
    $('line').focus();
  });
})();

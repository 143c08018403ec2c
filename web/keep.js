// What the browser keeps across a reload, in IndexedDB: the folder's files, and the running
// session as the page can bring it back (the files it started with, then every line that
// finished and every file added, in order). A file larger than kKeepLimit, or one the browser
// refuses to store, is not kept; the caller is told so that it can say so.
//
// Every call resolves even when storage is switched off or fails: nothing is kept then.

const kDatabase = 'dbms';
const kFolder = 'folder';  // name -> bytes
// Auto-numbered lists of actions: {line, exact}, or {files: name -> bytes, notKept: [name]}.
const kLog = 'log';
// 'start' -> the files the session started with, 'startNotKept' -> the names of those too large
const kMeta = 'meta';
const kOldScripts = 'dbms.scripts';  // the localStorage key files were once kept under

export const kKeepLimit = 16 * 1024 * 1024;

let opened = null;
let db = null;  // once opened

function database() {
  if (opened === null) {
    opened = new Promise((resolve) => {
      let request;
      try {
        request = indexedDB.open(kDatabase, 1);
      } catch (error) {
        resolve(null);
        return;
      }
      request.onupgradeneeded = () => {
        const created = request.result;
        created.createObjectStore(kFolder);
        created.createObjectStore(kLog, {autoIncrement: true});
        created.createObjectStore(kMeta);
      };
      request.onsuccess = () => {
        db = request.result;
        resolve(db);
      };
      request.onerror = () => resolve(null);
      request.onblocked = () => resolve(null);
    });
  }
  return opened;
}

// Runs work(stores) in one transaction over the named stores; resolves to true once it has
// committed, false when nothing could be kept. A relaxed one may be lost with the machine, not
// with the page.
async function change(names, work, durability = 'default') {
  if (await database() === null) return false;
  return new Promise((resolve) => {
    let transaction;
    try {
      transaction = db.transaction(names, 'readwrite', {durability});
      const stores = {};
      for (const name of names) stores[name] = transaction.objectStore(name);
      work(stores);
    } catch (error) {
      resolve(false);
      return;
    }
    transaction.oncomplete = () => resolve(true);
    transaction.onerror = (event) => {
      event.preventDefault();
      resolve(false);
    };
    transaction.onabort = () => resolve(false);
  });
}

function readAll(store) {
  return new Promise((resolve, reject) => {
    const found = [];
    const cursor = store.openCursor();
    cursor.onsuccess = () => {
      const at = cursor.result;
      if (!at) {
        resolve(found);
        return;
      }
      found.push([at.key, at.value]);
      at.continue();
    };
    cursor.onerror = () => reject(cursor.error);
  });
}

// Files the browser may keep: those within the limit. The rest are named in tooLarge.
export function keepable(files) {
  const kept = {};
  const tooLarge = [];
  for (const [name, bytes] of Object.entries(files)) {
    if (bytes.length > kKeepLimit) tooLarge.push(name);
    else kept[name] = bytes;
  }
  return {kept, tooLarge};
}

// Everything kept: {folder: name -> bytes, start: name -> bytes or null, log: [action],
// notKept: [name]}, notKept naming the files of the session that were too large to keep. Files
// kept in localStorage by an earlier page join the folder.
export async function load() {
  const result = {folder: {}, start: null, log: [], notKept: []};
  if (await database() !== null) {
    try {
      const transaction = db.transaction([kFolder, kLog, kMeta], 'readonly');
      const [folder, log, meta] = await Promise.all([
        readAll(transaction.objectStore(kFolder)),
        readAll(transaction.objectStore(kLog)),
        readAll(transaction.objectStore(kMeta)),
      ]);
      for (const [name, bytes] of folder) result.folder[name] = bytes;
      result.log = log.flatMap(([, actions]) => actions);
      const start = meta.find(([key]) => key === 'start');
      result.start = start ? start[1] : null;
      const startNotKept = meta.find(([key]) => key === 'startNotKept');
      result.notKept = (startNotKept ? startNotKept[1] : [])
          .concat(...result.log.map((action) => action.notKept || []));
    } catch (error) {
      return result;
    }
  }
  await adoptOldScripts(result.folder);
  return result;
}

async function adoptOldScripts(folder) {
  let old;
  try {
    old = JSON.parse(localStorage.getItem(kOldScripts) || 'null');
  } catch (error) {
    return;
  }
  if (!old) return;
  const files = {};
  for (const [name, text] of Object.entries(old)) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    if (!(name in folder)) files[name] = folder[name] = bytes;
  }
  if (await putFiles(files)) localStorage.removeItem(kOldScripts);
}

// Keeps files of the folder (name -> bytes, each within the limit).
export function putFiles(files) {
  return change([kFolder], ({folder}) => {
    for (const [name, bytes] of Object.entries(files)) folder.put(bytes, name);
  });
}

export function removeFile(name) {
  return change([kFolder], ({folder}) => folder.delete(name));
}

// Actions appended and not yet written. One transaction is written at a time, with every action
// appended while the one before it was written, so that the log keeps up with lines that
// finish faster than the browser commits.
let pending = [];
let writing = false;

function writeNext() {
  if (pending.length === 0) {
    writing = false;
    return;
  }
  writing = true;
  const batch = pending;
  pending = [];
  change([kLog], ({log}) => log.add(batch), 'relaxed').then(writeNext);
}

// A page that is left writes what it has not yet, as far as it gets.
addEventListener('pagehide', () => {
  if (db === null || pending.length === 0) return;
  try {
    db.transaction([kLog], 'readwrite').objectStore(kLog).add(pending.splice(0));
  } catch (error) {
    // nothing more can be kept
  }
});

// A new session: its starting files, and an empty log.
export function startSession(files) {
  pending = [];
  return change([kLog, kMeta], ({log, meta}) => {
    log.clear();
    const {kept, tooLarge} = keepable(files);
    meta.put(kept, 'start');
    meta.put(tooLarge, 'startNotKept');
  });
}

// One more action of the running session: {line, exact} or {files}.
export function append(action) {
  pending.push(action);
  if (!writing) writeNext();
}

// The session is no longer one to bring back (it ended).
export function forgetSession() {
  pending = [];
  return change([kLog, kMeta], ({log, meta}) => {
    log.clear();
    meta.delete('start');
    meta.delete('startNotKept');
  });
}

// Nothing kept at all: no session, no files.
export function forgetAll() {
  pending = [];
  try {
    localStorage.removeItem(kOldScripts);
  } catch (error) {
    // storage switched off: nothing was kept there
  }
  return change([kFolder, kLog, kMeta], ({folder, log, meta}) => {
    folder.clear();
    log.clear();
    meta.clear();
  });
}

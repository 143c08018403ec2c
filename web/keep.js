// What the browser keeps across a reload, in IndexedDB: the folder's files, and the running
// session as the page can bring it back (the files it started with, then every line that
// finished and every file added, in order). A file larger than kKeepLimit, or one the browser
// refuses to store, is not kept; the caller is told so that it can say so.
//
// Every call resolves even when storage is switched off or fails: nothing is kept then.

const kDatabase = 'dbms';
const kFolder = 'folder';  // name -> bytes
const kLog = 'log';        // auto-numbered: {line, exact} or {files: name -> bytes}
const kMeta = 'meta';      // 'start' -> the files the session started with
const kOldScripts = 'dbms.scripts';  // the localStorage key files were once kept under

export const kKeepLimit = 16 * 1024 * 1024;

let opened = null;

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
        const db = request.result;
        db.createObjectStore(kFolder);
        db.createObjectStore(kLog, {autoIncrement: true});
        db.createObjectStore(kMeta);
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
      request.onblocked = () => resolve(null);
    });
  }
  return opened;
}

// Runs work(stores) in one transaction over the named stores; resolves to true once it has
// committed, false when nothing could be kept.
async function change(names, work) {
  const db = await database();
  if (db === null) return false;
  return new Promise((resolve) => {
    let transaction;
    try {
      transaction = db.transaction(names, 'readwrite');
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

// Everything kept: {folder: name -> bytes, start: name -> bytes or null, log: [action]}. Files
// kept in localStorage by an earlier page join the folder.
export async function load() {
  const result = {folder: {}, start: null, log: []};
  const db = await database();
  if (db !== null) {
    try {
      const transaction = db.transaction([kFolder, kLog, kMeta], 'readonly');
      const [folder, log, meta] = await Promise.all([
        readAll(transaction.objectStore(kFolder)),
        readAll(transaction.objectStore(kLog)),
        readAll(transaction.objectStore(kMeta)),
      ]);
      for (const [name, bytes] of folder) result.folder[name] = bytes;
      result.log = log.map(([, action]) => action);
      const start = meta.find(([key]) => key === 'start');
      result.start = start ? start[1] : null;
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

// A new session: its starting files, and an empty log.
export function startSession(files) {
  return change([kLog, kMeta], ({log, meta}) => {
    log.clear();
    meta.put(keepable(files).kept, 'start');
  });
}

// One more action of the running session: {line, exact} or {files}.
export function append(action) {
  return change([kLog], ({log}) => log.add(action));
}

// The session is no longer one to bring back (it ended).
export function forgetSession() {
  return change([kLog, kMeta], ({log, meta}) => {
    log.clear();
    meta.delete('start');
  });
}

// Nothing kept at all: no session, no files.
export function forgetAll() {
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

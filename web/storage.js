// The picture folder in the browser's database. Only the names come from the database, and the
// program does not wait for them to start: they stand in the folder once the program has shown
// its first picture, or as soon as it looks into the folder, which waits for them until then.
// Each stored file stands in the folder as an empty file marked as stored, and its bytes are
// read when the program opens it. What the program writes goes to the database at
// once when it asks (a save, an upload, a recording's lines); a write the database refuses
// leaves the folder as it was before it. The database holds one entry a file or folder, under
// its path: its time, its mode and its bytes, as earlier versions of the page kept them. Another
// tab may write the same database: a file new to this tab is added, never put over one that the
// other stored meanwhile. A database the browser closes (the site's data cleared) is opened
// again; where it cannot be, tell(words) says so.
'use strict';

window.KlecksoStorage = (folder, tell) => {
  const Version = 21;
  const Files = 'FILE_DATA';
  const O_TRUNC = 512;
  const EIO = 29;
  const ENXIO = 60;
  // What persist answers: the write kept, refused, a new file's name taken meanwhile, or the
  // database gone.
  const Kept = 1, Refused = 0, NameTaken = 2, Gone = 3;
  let database = null;
  let reopening = null;
  let FS = null;
  // What the database holds, as far as this page knows: path -> the stamp of its file.
  const stored = new Map();
  // The stored paths once they came (null before), whether they stand in the folder, whether
  // anything waits for them, and what waits.
  let names = null;
  let standing = false;
  let wanted = false;
  const waiters = [];

  // A file's time and size: a write changes one of them, even within the same millisecond.
  function stamp(node) {
    return node.timestamp + ':' + (node.usedBytes || 0);
  }

  function request(job) {
    return new Promise((resolve, reject) => {
      job.onsuccess = () => resolve(job.result);
      job.onerror = () => reject(job.error);
    });
  }

  async function connect() {
    const opening = indexedDB.open(folder, Version);
    opening.onupgradeneeded = () => {
      const db = opening.result;
      const store = db.objectStoreNames.contains(Files)
        ? opening.transaction.objectStore(Files) : db.createObjectStore(Files);
      if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp', { unique: false });
    };
    const db = await request(opening);
    // The browser closes it when the site's data is cleared: it is opened again at once.
    db.onclose = () => {
      if (database === db) database = null;
      connection().catch(() => {
        tell('Der Speicher des Browsers f\u00fcr Bilder ist nicht mehr da: ' +
             'was gespeichert wird, bleibt nicht erhalten.');
      });
    };
    return db;
  }

  // The open database, opened again where the browser closed it; rejects where it cannot be.
  function connection() {
    if (database) return Promise.resolve(database);
    if (!reopening) {
      reopening = connect().then((db) => {
        database = db;
        return db;
      }).finally(() => { reopening = null; });
    }
    return reopening;
  }

  // A transaction of the open database; one the browser is closing is opened again first.
  async function transaction(mode) {
    const db = await connection();
    try {
      return db.transaction(Files, mode);
    } catch (error) {
      if (error.name !== 'InvalidStateError') throw error;
      if (database === db) database = null;
      return (await connection()).transaction(Files, mode);
    }
  }

  // Opens the database and reads the stored paths, without their contents.
  async function open() {
    database = await connect();
    return request(database.transaction(Files).objectStore(Files).getAllKeys());
  }

  // The folder's names come after the program started (module: the program's); a listing that
  // fails leaves the folder empty, and the database's refusal is the caller's to tell.
  function expect(module, listing) {
    FS = module.FS;
    listing.then((paths) => { names = paths; }, () => { names = []; }).then(standIfWanted);
  }

  // The names stand once something needs them, or the program has shown its first picture:
  // ten thousand of them must not hold that picture back.
  function standIfWanted() {
    if (standing || names === null || !wanted) return;
    stand(names);
    standing = true;
    for (const resolve of waiters.splice(0)) resolve();
  }

  function firstPictureShown() {
    setTimeout(() => {
      wanted = true;
      standIfWanted();
    }, 0);
  }

  // Resolves when the folder's names stand in it.
  function folderReady() {
    wanted = true;
    standIfWanted();
    return standing ? Promise.resolve() : new Promise((resolve) => waiters.push(resolve));
  }

  // Whether a path (the program's, relative to its current directory) lies in the folder whose
  // names are still on their way.
  function folderWaiting(path) {
    if (standing) return false;
    const parts = [];
    for (const part of (path.startsWith('/') ? path : FS.cwd() + '/' + path).split('/')) {
      if (part === '..') parts.pop();
      else if (part && part !== '.') parts.push(part);
    }
    const full = '/' + parts.join('/');
    return full === folder || full.startsWith(folder + '/');
  }

  // The stored paths as the folder's files: a path that holds another is a folder. Their times
  // are their places in the listing, long before any real time, so that this session's writes
  // come after all of them (newestStored asks the database for the real order). The nodes are
  // made in their folders directly: ten thousand names must not cost the start.
  function stand(paths) {
    const folders = new Map([[folder, FS.lookupPath(folder).node]]);
    const below = new Set();
    for (const path of paths) {
      for (let at = path.indexOf('/', folder.length + 1); at > 0; at = path.indexOf('/', at + 1)) {
        below.add(path.slice(0, at));
      }
    }
    const folderNode = (path) => {
      if (!folders.has(path)) {
        FS.mkdirTree(path, 0o755);
        folders.set(path, FS.lookupPath(path).node);
      }
      return folders.get(path);
    };
    paths.forEach((path, order) => {
      if (!path.startsWith(folder + '/')) return;
      let node;
      if (below.has(path)) {
        node = folderNode(path);
      } else {
        const slash = path.lastIndexOf('/');
        const parent = folderNode(path.slice(0, slash));
        // A file that the program made before the names came (a lock, say) is its own.
        if (parent.contents[path.slice(slash + 1)]) return;
        node = parent.node_ops.mknod(parent, path.slice(slash + 1), 0o100644, 0);
        node.storedPath = path;
      }
      node.timestamp = order;
      stored.set(path, stamp(node));
    });
    guardOpens();
  }

  function nodeAt(path) {
    try {
      return FS.lookupPath(path, { follow: true }).node;
    } catch {
      return null;
    }
  }

  // A stored file is opened only after its bytes are read (or to be written anew): were the
  // program to read it empty, or add to it, a picture would be lost.
  function guardOpens() {
    const open = FS.open;
    FS.open = function (path, flags, ...rest) {
      const node = typeof path === 'string' ? nodeAt(path) : null;
      if (node && node.storedPath) {
        if (!(flags & O_TRUNC)) throw new FS.ErrnoError(node.gone ? ENXIO : EIO);
        delete node.storedPath;
      }
      return open.call(this, path, flags, ...rest);
    };
  }

  function waiting(path) {
    const node = nodeAt(path);
    return !!(node && node.storedPath);
  }

  // Reads a stored file's bytes into the folder; its time stays, so it is not written back. A
  // file whose entry is no longer there (another tab deleted it, the browser evicted it) leaves
  // the folder: it is missing, as any file that is not there. Where the database is gone, its
  // open fails as on a device that is gone.
  async function bringIn(path) {
    const node = nodeAt(path);
    if (!node || !node.storedPath) return;
    let entry;
    try {
      entry = await request((await transaction('readonly')).objectStore(Files).get(node.storedPath));
    } catch (error) {
      node.gone = true;
      throw error;
    }
    if (!node.storedPath) return;
    if (entry === undefined) {
      stored.delete(node.storedPath);
      FS.unlink(path);
      return;
    }
    delete node.gone;
    const c = entry && entry.contents;
    const contents = c ? new Uint8Array(c.buffer, c.byteOffset, c.byteLength).slice() : new Uint8Array(0);
    node.contents = contents;
    node.usedBytes = contents.length;
    delete node.storedPath;
    stored.set(path, stamp(node));
  }

  // Every file and folder of the folder, path -> node.
  function local() {
    const found = new Map();
    const walk = (path) => {
      for (const name of FS.readdir(path)) {
        if (name === '.' || name === '..') continue;
        const full = path + '/' + name;
        const node = FS.lookupPath(full).node;
        found.set(full, node);
        if (FS.isDir(node.mode)) walk(full);
      }
    };
    walk(folder);
    return found;
  }

  // A file's bytes as their own array (the folder may hold them in a signed view of the
  // program's memory).
  function bytesOf(node) {
    const c = node.contents;
    return c ? new Uint8Array(c.buffer, c.byteOffset, node.usedBytes).slice() : new Uint8Array(0);
  }

  // What changed since the database last took the folder goes to it in one transaction, with
  // what it answers (Kept and so on). When the database refuses it (its quota used up), the
  // folder is put back as the database still has it: a new file goes, a replaced one is the
  // stored one again. A new file whose name another tab gave a file meanwhile stands in the
  // folder as that stored file, the rest of the transaction kept.
  async function persist() {
    const files = local();
    const puts = [...files].filter(([path, node]) => stored.get(path) !== stamp(node));
    const deletes = [...stored.keys()].filter((path) => !files.has(path));
    if (puts.length === 0 && deletes.length === 0) return Kept;
    let writing;
    try {
      writing = await transaction('readwrite');
    } catch {
      return Gone;
    }
    const stamps = new Map();
    const taken = [];
    return new Promise((resolve) => {
      try {
        const store = writing.objectStore(Files);
        for (const [path, node] of puts) {
          const entry = { timestamp: new Date(node.timestamp), mode: node.mode };
          if (FS.isFile(node.mode)) entry.contents = bytesOf(node);
          // The stamp of the bytes put, not of the file when the transaction ends: the program
          // may write on meanwhile (a recording does), and that is for the next transaction.
          stamps.set(path, stamp(node));
          if (stored.has(path) || !FS.isFile(node.mode)) {
            store.put(entry, path);
            continue;
          }
          const adding = store.add(entry, path);
          adding.onerror = (event) => {
            if (adding.error.name !== 'ConstraintError') return;
            event.preventDefault();
            taken.push([path, node]);
          };
        }
        for (const path of deletes) store.delete(path);
      } catch {
        // One that ended already (aborted before it was given its work) needs no abort.
        try {
          writing.abort();
        } catch {
          // ended
        }
        putBack(puts, deletes);
        resolve(Refused);
        return;
      }
      writing.oncomplete = () => {
        for (const [path] of puts) stored.set(path, stamps.get(path));
        for (const path of deletes) stored.delete(path);
        for (const [path, node] of taken) standAsStored(path, node);
        resolve(taken.length ? NameTaken : Kept);
      };
      writing.onabort = () => {
        putBack(puts, deletes);
        resolve(database ? Refused : Gone);
      };
    });
  }

  // A file of the folder that is the database's entry of its path: its bytes are read when it is
  // opened.
  function standAsStored(path, node) {
    node.contents = new Uint8Array(0);
    node.usedBytes = 0;
    node.storedPath = path;
    node.timestamp = Date.now();
    stored.set(path, stamp(node));
  }

  // The stored time of a file put back: its stamp's first part.
  const storedTime = (path) => Number(stored.get(path).split(':')[0]);

  function putBack(puts, deletes) {
    for (const [path, node] of puts.reverse()) {
      if (!stored.has(path)) {
        try {
          if (FS.isDir(node.mode)) FS.rmdir(path); else FS.unlink(path);
        } catch {
          // A folder that still holds a stored file stays.
        }
      } else if (FS.isFile(node.mode)) {
        node.contents = new Uint8Array(0);
        node.usedBytes = 0;
        node.storedPath = path;
        node.timestamp = storedTime(path);
        stored.set(path, stamp(node));
      }
    }
    for (const path of deletes) {
      if (nodeAt(path)) continue;
      const node = FS.create(path, 0o644);
      node.storedPath = path;
      node.timestamp = storedTime(path);
      stored.set(path, stamp(node));
    }
  }

  // The name of the newest stored file of the folder itself whose name matches, or null.
  async function newestStored(pattern) {
    let reading;
    try {
      reading = await transaction('readonly');
    } catch {
      return null;
    }
    return new Promise((resolve) => {
      const index = reading.objectStore(Files).index('timestamp');
      const walk = index.openKeyCursor(null, 'prev');
      walk.onerror = () => resolve(null);
      walk.onsuccess = () => {
        const at = walk.result;
        if (!at) {
          resolve(null);
          return;
        }
        const slash = at.primaryKey.lastIndexOf('/');
        const name = at.primaryKey.slice(slash + 1);
        if (slash === folder.length && pattern.test(name) && nodeAt(at.primaryKey)) resolve(name);
        else at.continue();
      };
    });
  }

  // Whether a time is one that stand gave: a place in the listing, not a real time.
  const standingTime = (time) => time < 1e11;

  // Claims a name for a new file of the folder that no other tab may take: an empty entry added
  // under path; false where the database has one already.
  async function claim(path) {
    const adding = (await transaction('readwrite')).objectStore(Files)
      .add({ timestamp: new Date(), mode: 0o100644, contents: new Uint8Array(0) }, path);
    try {
      await request(adding);
    } catch (error) {
      if (error.name === 'ConstraintError') return false;
      throw error;
    }
    stored.set(path, 'claimed');
    return true;
  }

  return { open, expect, firstPictureShown, folderReady, folderWaiting, waiting, bringIn, persist,
           newestStored, standingTime, claim };
};

// The page's start: the program's wasm, the driver file and the settings fetched at once, the
// command line from the address, and the program started with the picture folder.
'use strict';

(function (page) {
  const { PictureFolder, storage, glue, say, inFolder } = page;
  // The program's wasm, compiled while it arrives (index.html asks for it early).
  const Wasm = '@WASM@';
  const compiling = typeof WebAssembly !== 'object' ? null
    : WebAssembly.compileStreaming(fetch(Wasm, { credentials: 'same-origin' }))
      .catch(() => fetch(Wasm, { credentials: 'same-origin' })
        .then((response) => response.arrayBuffer()).then((bytes) => WebAssembly.compile(bytes)));
  if (compiling) compiling.catch(() => {});
  // The driver file, the stored pictures' names and the host's settings file come at the same
  // time; the program starts with the driver file and the settings, and the names follow.
  const settingsLoad = fetch('kleckso.conf', { cache: 'no-cache' });
  settingsLoad.catch(() => {});
  const driverLoad = fetch('KLECKSO.DRV').then((response) => {
    if (!response.ok) throw new Error(response.statusText);
    return response.arrayBuffer();
  });
  driverLoad.catch(() => {});
  let listing = null;
  // A database refused at once (storage turned off) is known before the program would start.
  let storageRefused = false;
  if (window.indexedDB) {
    listing = storage.open();
    listing.catch(() => { storageRefused = true; });
  }
  // Without aufnahme= the session is recorded all the same, in memory only, for its film.
  const SessionRecording = '/sitzung/sitzung.script';
  const sessionStart = new Date();

  // The address holds the command line: switches, bild=NAME for a picture to load, and
  // aufnahme=NAME to record the session in NAME.script in the picture folder.
  function commandLine() {
    const parameters = [];
    for (const part of location.search.slice(1).split('&')) {
      if (!part) continue;
      const value = decodeURIComponent(part.replace(/\+/g, ' '));
      if (value.startsWith('aufnahme=')) {
        page.recording = recordingFile(value.slice(9));
        continue;
      }
      if (klecksoClassroom.takes(value)) continue;
      parameters.push(value.startsWith('bild=') ? value.slice(5) : value);
    }
    return parameters;
  }

  // A name from the address stays a file of the picture folder: no folders, no way out of it.
  function recordingFile(name) {
    if (!name || /[/\\\0]/.test(name) || name === '.' || name === '..') {
      throw new Error('aufnahme=' + name + ' ist kein Dateiname');
    }
    const file = /\.script$/i.test(name) ? name : name + '.script';
    return { name: file, path: PictureFolder + '/' + file };
  }

  // An earlier session's recording of that name (the tab reloaded, "Neu starten"), or another
  // tab's recording under it, is never replaced: this session takes the next free name,
  // NAME-2.script and so on, and says so. Free is what the storage itself takes as new; a
  // database that takes nothing leaves the folder's word, and the writes tell the rest.
  async function freeRecording(wanted) {
    const stem = wanted.name.replace(/\.script$/i, '');
    const claimed = (file) => storage.claim(file.path).catch(() => true);
    let free = wanted;
    for (let number = 2; inFolder(free.name) || !(await claimed(free)); ++number) {
      free = recordingFile(stem + '-' + number + '.script');
    }
    if (free !== wanted) {
      page.say('Diese Sitzung wird in ' + free.name + ' aufgenommen: ' + wanted.name + ' gibt es schon.');
    }
    return free;
  }

  // The program's exit unwinds its stack with an ExitStatus, which a wait it was resumed from
  // hands on as a rejected promise: the program's normal end, not a fault of the page.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });

  let output = '';
  function ended(status) {
    document.body.classList.add('ended');
    page.storeRecording();
    if (status !== 0 && output.trim()) say(output.trim());
  }

  async function start() {
    if (typeof WebAssembly !== 'object' || typeof KlecksoProgram !== 'function') {
      say('KLECKSO! kann hier nicht starten: dieser Browser kann kein WebAssembly ausf\u00fchren.');
      return;
    }
    // A script of another build (a cache that kept an older one) would call a program that
    // does not answer as it expects.
    if (KlecksoProgram.version !== '@VERSION@') {
      say('KLECKSO! kann hier nicht starten: Teile zweier Versionen der Seite. Bitte neu laden.');
      return;
    }
    if (!window.indexedDB) {
      say('KLECKSO! kann hier nicht starten: der Browser gibt keinen Speicher f\u00fcr Bilder frei.');
      return;
    }
    let driver = null;
    await klecksoClassroom.load(settingsLoad);
    // Once the program waits for the first time, its settings are in force.
    page.onState(() => klecksoClassroom.started(page.program));
    let refused = false;
    let parameters;
    try {
      parameters = commandLine();
    } catch (error) {
      say('KLECKSO! kann hier nicht starten: ' + error.message + '.');
      return;
    }
    const options = {
      arguments: parameters,
      kleckso: glue,
      print: (line) => { output += line + '\n'; },
      // A setting the program refuses ends it before the first picture: the page says why.
      printErr: (line) => {
        console.warn(line);
        output += line + '\n';
      },
      onExit: ended,
      instantiateWasm: (imports, receive) => {
        compiling.then((module) => WebAssembly.instantiate(module, imports)
          .then((instance) => receive(instance, module)))
          .catch((error) => {
            refused = true;
            say('KLECKSO! kann hier nicht starten: ' + error);
          });
        return {};
      },
      preRun: [(module) => {
        const FS = module.FS;
        page.FS = FS;
        FS.mkdir(PictureFolder);
        FS.chdir(PictureFolder);
        FS.mkdir('/sitzung');
        // Without aufnahme= the session is recorded in memory, for its film; with it, once the
        // folder is read, under a name that no earlier session has.
        if (!page.recording) module.ENV.KLECKSO_RECORD = SessionRecording;
        klecksoClassroom.prepare(module);
        module.addRunDependency('pictures');
        driverLoad.then((bytes) => {
          driver = new Uint8Array(bytes);
          if (storageRefused) {
            refused = true;
            say('KLECKSO! kann hier nicht starten: der Browser verweigert den Speicher f\u00fcr Bilder.');
            return;
          }
          storage.expect(module, listing);
          listing.catch(() => say('Der Browser verweigert den Speicher f\u00fcr Bilder: ' +
                                  'was gespeichert wird, bleibt nicht erhalten.'));
          // A recording takes a name that no stored file has: that start waits for the names.
          if (!page.recording) {
            module.removeRunDependency('pictures');
            return;
          }
          storage.folderReady().then(() => freeRecording(page.recording)).then((free) => {
            page.recording = free;
            module.ENV.KLECKSO_RECORD = page.recording.path;
            module.removeRunDependency('pictures');
          });
        }, () => {
          refused = true;
          say('KLECKSO! kann hier nicht starten: die Treiberdatei KLECKSO.DRV fehlt.');
        });
      }],
    };
    // The options become the program's module; it is there before its start-up runs, which
    // shows the first picture.
    options.onRuntimeInitialized = () => {
      const facts = JSON.parse(options.UTF8ToString(options._kleckso_page_facts()));
      page.facts = facts;
      page.FS.mkdirTree(facts.driverFile.slice(0, facts.driverFile.lastIndexOf('/')));
      page.FS.writeFile(facts.driverFile, driver);
      klecksoClassroom.place(page.FS, facts);
      page.programRunning(options);
      page.layout();
    };
    await KlecksoProgram(options).catch((error) => {
      page.program = null;
      if (!refused) say('KLECKSO! kann hier nicht starten: ' + error);
    });
  }


  page.layout();
  // What the film of the session needs of the page (web/timelapse.js).
  glue.session = () => page.program && {
    FS: page.FS,
    recording: page.recording ? page.recording.path : SessionRecording,
    folder: PictureFolder,
    stem: page.recording ? page.recording.name.replace(/\.script$/i, '')
      : 'KLECKSO-' + sessionStart.toISOString().slice(0, 16).replace(/[-:]/g, '').replace('T', '-'),
    offer: page.offer,
    // A file's bytes, brought in from the browser's storage where the folder has only its name.
    read: page.storedFile,
    // Resolves when the folder's names stand in it.
    ready: storage.folderReady,
  };
  window.klecksoPage = glue;
  // The page's script comes before the program's, so that the database and the wasm are on
  // their way while the program's script is read; the start follows it.
  document.addEventListener('DOMContentLoaded', start);
})(KlecksoPage);

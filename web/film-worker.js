// The page's time-lapse: the film program (the desktop's kleckso-timelapse) replays the
// session's recording into a film in a worker of its own, while the page's program goes on
// undisturbed. It is fetched when the first film is asked for.
'use strict';

importScripts('kleckso-film.js');

const Work = '/zeitraffer';

onmessage = async (event) => {
  // A film program of another build (a cache that kept an older one) would not answer as this
  // worker expects.
  if (KlecksoFilm.version !== '@VERSION@') {
    postMessage({ error: 'Teile zweier Versionen der Seite. Bitte neu laden.' });
    return;
  }
  const { recording, pictures } = event.data;
  const response = await fetch('KLECKSO.DRV');
  const driver = new Uint8Array(await response.arrayBuffer());
  let errors = '';
  let module = null;
  const options = {
    arguments: ['--bilder', Work + '/bilder', Work + '/aufnahme.script', Work + '/film.gif'],
    kleckso: {
      persist: async () => 1,
      // The worker's files are its own, in memory: none waits in the browser's storage.
      storedOnly: () => 0,
      readStored: async () => {},
      folderWaiting: () => 0,
      awaitFolder: async () => {},
      filmProgress: (percent) => postMessage({ progress: percent }),
    },
    print: () => {},
    printErr: (line) => { errors += line + '\n'; },
    onExit: (status) => {
      if (status === 0) {
        // The file comes out of the one file replacement with modes the page's file system
        // does not give it (as the page's restored pictures do), so it is made readable first.
        module.FS.chmod(Work + '/film.gif', 0o644);
        const film = module.FS.readFile(Work + '/film.gif');
        postMessage({ film }, [film.buffer]);
      } else {
        postMessage({ error: errors.trim().replace(/^kleckso-timelapse: /, '') || 'Fehler ' + status });
      }
    },
    preRun: [(m) => {
      module = m;
      const FS = m.FS;
      FS.mkdirTree('/usr/share/kleckso');
      FS.writeFile('/usr/share/kleckso/KLECKSO.DRV', driver);
      FS.mkdirTree(Work + '/bilder');
      FS.writeFile(Work + '/aufnahme.script', recording);
      for (const picture of pictures) {
        const path = Work + '/bilder/' + picture.name;
        if (picture.directory) FS.mkdir(path);
        else FS.writeFile(path, picture.bytes);
      }
    }],
  };
  await KlecksoFilm(options).catch((error) => postMessage({ error: String(error) }));
};

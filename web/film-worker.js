// The page's time-lapse: the same program, started with --zeitraffer in a worker of its own,
// replays the session's recording into a film while the page's program goes on undisturbed.
'use strict';

importScripts('kleckso.js');

const Work = '/zeitraffer';

onmessage = async (event) => {
  const { recording, pictures } = event.data;
  const response = await fetch('KLECKSO.DRV');
  const driver = new Uint8Array(await response.arrayBuffer());
  let errors = '';
  let module = null;
  const options = {
    arguments: ['--zeitraffer', '--bilder', Work + '/bilder', Work + '/aufnahme.script', Work + '/film.gif'],
    kleckso: {
      persist: async () => 1,
      // The worker's files are its own, in memory: none waits in the browser's storage.
      storedOnly: () => 0,
      readStored: async () => {},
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
  await KlecksoProgram(options).catch((error) => postMessage({ error: String(error) }));
};

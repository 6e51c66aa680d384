// The "Zeitraffer" control: the session's recording made into a time-lapse film by the same
// program in a worker, with its progress in the status line, and offered as a download named
// for the session, which the status line then offers again. The program's screen goes on as it
// was.
'use strict';

(function () {
  const button = document.getElementById('timelapse');
  const message = document.getElementById('message');
  let worker = null;
  let offered = null; // the address of the film the status line offers

  function say(text) {
    message.textContent = text;
  }

  // The picture folder as the load dialog lists it: its pictures and its subdirectories. A
  // stored picture's bytes are read from the browser's storage.
  async function folderContents(session, folder) {
    const { FS } = session;
    const contents = [];
    for (const name of FS.readdir(folder)) {
      if (name === '.' || name === '..') continue;
      const path = folder + '/' + name;
      if (FS.isDir(FS.stat(path).mode)) {
        contents.push({ name, directory: true });
      } else if (/\.kl!$/i.test(name)) {
        const bytes = await session.read(path);
        if (bytes) contents.push({ name, bytes });
      }
    }
    return contents;
  }

  // The status line names the film, as a link that downloads it again.
  function offerAgain(blob, name) {
    if (offered) URL.revokeObjectURL(offered);
    offered = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = offered;
    link.download = name;
    link.textContent = name;
    message.replaceChildren('Zeitraffer fertig: ', link);
  }

  function finished() {
    worker.terminate();
    worker = null;
    button.disabled = false;
  }

  button.addEventListener('click', async () => {
    const session = window.klecksoPage.session && window.klecksoPage.session();
    if (!session || worker) return;
    const { FS } = session;
    if (!FS.analyzePath(session.recording).exists) {
      say('Zeitraffer: noch nichts aufgenommen.');
      return;
    }
    button.disabled = true;
    await session.ready();
    const recording = FS.readFile(session.recording);
    const pictures = await folderContents(session, session.folder);
    say('Zeitraffer: 0 %');
    worker = new Worker('film-worker.js');
    // A worker that fails says so, instead of leaving the film at 0 %.
    worker.onerror = (event) => {
      finished();
      say('Zeitraffer: ' + (event.message || 'Fehler'));
    };
    worker.onmessage = (event) => {
      const answer = event.data;
      if (answer.progress !== undefined) {
        say('Zeitraffer: ' + answer.progress + ' %');
        return;
      }
      finished();
      if (answer.film) {
        const blob = new Blob([answer.film], { type: 'image/gif' });
        session.offer(blob, session.stem + '.gif');
        offerAgain(blob, session.stem + '.gif');
      } else {
        say('Zeitraffer: ' + answer.error);
      }
    };
    worker.postMessage({ recording, pictures }, pictures.filter((p) => p.bytes).map((p) => p.bytes.buffer));
  });
})();

// What the program's display and storage call on the page: its picture, its waits and turns for
// the browser, its state, and the writes to the browser's storage.
'use strict';

(function (page) {
  const { canvas, glue, storage, say } = page;
  const context = canvas.getContext('2d', { alpha: false });
  // The program hands over only the rows that changed; a canvas the browser had to give up
  // comes back empty, and gets the whole picture the page keeps.
  canvas.addEventListener('contextrestored', () => {
    if (glue.image) context.putImageData(glue.image, 0, 0);
  });
  // The boxes a command of the user's opens: the report of an earlier one is past then.
  const CommandBoxes = new Set(['question', 'colours', 'help', 'name', 'browser']);
  let firstShown = false;
  const uploaded = [];
  let uploadReport = '';

  Object.assign(glue, {
    frameDone: true,
    wakeUp: null,
    wakeTimer: 0,
    image: null,

    // The program's picture: rows from first on are new; a new height comes whole.
    show(rgba, height, first, rows) {
      const width = page.facts.width;
      if (canvas.height !== height) {
        canvas.height = height;
        page.layout();
      }
      if (!glue.image || glue.image.height !== height) glue.image = context.createImageData(width, height);
      const from = first * width * 4;
      const to = from + rows * width * 4;
      glue.image.data.set(rgba.subarray(from, to), from);
      if (rows > 0) context.putImageData(glue.image, 0, 0, 0, first, width, rows);
      if (!firstShown) {
        storage.firstPictureShown();
        page.buildStrip();
      }
      glue.frameDone = false;
      requestAnimationFrame(() => {
        glue.frameDone = true;
      });
      // The service worker fetches the page's files once more: after the first picture.
      if (!firstShown) setTimeout(registerWorker, 0);
      firstShown = true;
    },

    // A turn for the browser that is not held back by the 4 ms clamp of timers.
    yieldToBrowser() {
      return new Promise((resolve) => {
        yieldQueue.push(resolve);
        channel.port2.postMessage(0);
      });
    },

    // Until the page sees input, or the program's safety wake-up a second later.
    waitForInput(timeoutMs) {
      storeRecording();
      return new Promise((resolve) => {
        glue.wakeUp = resolve;
        glue.wakeTimer = setTimeout(glue.wake, timeoutMs);
      });
    },

    // Input ends the program's sleep, and its turn for the browser too: it then draws what the
    // input caused before the browser paints this frame.
    wake() {
      const resolve = glue.wakeUp || yieldQueue.shift();
      glue.wakeUp = null;
      clearTimeout(glue.wakeTimer);
      if (resolve) resolve();
    },

    toggleFullScreen: page.toggleFullScreen,

    persist() {
      return store();
    },

    storedOnly: (path) => storage.waiting(path),
    readStored: (path) => storage.bringIn(path),
    folderWaiting: (path) => (storage.folderWaiting(path) ? 1 : 0),
    awaitFolder: () => storage.folderReady(),

    // One after the other, the files taken name each other while the status line tells of them.
    fileTaken(storedName) {
      if (!storedName) return;
      if (page.message.textContent !== uploadReport) uploaded.length = 0;
      uploaded.push(storedName);
      const names = uploaded.length > 1
        ? uploaded.slice(0, -1).join(', ') + ' und ' + uploaded[uploaded.length - 1] : storedName;
      uploadReport = names + ' hochgeladen \u2013 mit \u201eLaden\u201c \u00f6ffnen.';
      say(uploadReport);
    },

    status: say,

    // A print the program allowed: the canvas shows the page as the program made it (on the
    // paper's ground) while the browser prints it, under the picture's name as the title that
    // the browser's header shows, and the screen comes back after.
    print(rgba, height, title) {
      const width = page.facts.width;
      const screenTitle = document.title;
      if (canvas.height !== height) canvas.height = height;
      context.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
      document.title = title;
      window.print();
      document.title = screenTitle;
      if (glue.image) context.putImageData(glue.image, 0, 0);
    },
    // As the program last told it, for the page's tests.
    programState: page.shown,

    state(box, colour, unsaved, keptName) {
      if (box !== page.shown.box && CommandBoxes.has(box)) say('');
      Object.assign(page.shown, { box, colour, unsaved: Boolean(unsaved), keptName });
      page.stateChanged();
    },
  });

  function registerWorker() {
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }

  // Writes to the browser's storage one after the other: two at once would disturb the report of
  // a refused write. One that has not begun yet takes whatever was written before it begins.
  let storing = Promise.resolve(1);
  let storeWaiting = null;
  function store() {
    if (storeWaiting) return storeWaiting;
    storeWaiting = storing.then(() => {
      storeWaiting = null;
      return storage.persist().catch(() => 0);
    });
    storing = storeWaiting;
    return storing;
  }

  // The recording (and its shots) reach the storage whenever the program waits, but only when
  // it grew: an idle page stays idle.
  let storedRecording = '';
  function storeRecording() {
    const { recording, FS } = page;
    if (!recording || !FS) return;
    let state = '';
    try {
      const stat = FS.stat(recording.path);
      state = stat.size + ' ' + stat.mtime.getTime();
    } catch {
      return;
    }
    if (state === storedRecording) return;
    storedRecording = state;
    store();
  }

  const channel = new MessageChannel();
  const yieldQueue = [];
  channel.port1.onmessage = () => {
    const resolve = yieldQueue.shift();
    if (resolve) resolve();
  };

  page.storeRecording = storeRecording;
})(KlecksoPage);

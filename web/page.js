// The page around the program: starts it with the picture folder from the browser's storage,
// passes pointer, touch and button-bar input on, lays out the canvas, and takes files in and out.
'use strict';

(function () {
  const PictureFolder = '/bilder';
  const canvas = document.getElementById('screen');
  const area = document.getElementById('area');
  const message = document.getElementById('message');
  const context = canvas.getContext('2d', { alpha: false });
  // The program's wasm, compiled while it arrives (index.html asks for it early).
  const Wasm = '@WASM@';
  const compiling = typeof WebAssembly !== 'object' ? null
    : WebAssembly.compileStreaming(fetch(Wasm, { credentials: 'same-origin' }))
      .catch(() => fetch(Wasm, { credentials: 'same-origin' })
        .then((response) => response.arrayBuffer()).then((bytes) => WebAssembly.compile(bytes)));
  if (compiling) compiling.catch(() => {});
  // The driver file and the stored pictures' names come at the same time.
  const driverLoad = fetch('KLECKSO.DRV').then((response) => {
    if (!response.ok) throw new Error(response.statusText);
    return response.arrayBuffer();
  });
  driverLoad.catch(() => {});
  let listing = null;
  let program = null;
  let FS = null;
  // What the program tells of itself: the screen's width, the modes' heights, the PNG text
  // chunk of a picture's header, where its installed driver file goes.
  let facts = null;
  const storage = KlecksoStorage(PictureFolder);
  if (window.indexedDB) {
    listing = storage.open();
    listing.catch(() => {});
  }
  // The file the session is recorded in (aufnahme=NAME on the address), or null.
  let recording = null;

  function say(text) {
    message.textContent = text;
  }

  // What the program's display and storage call on the page.
  const glue = {
    frameDone: true,
    wakeUp: null,
    wakeTimer: 0,
    image: null,

    show(rgba, height) {
      if (canvas.height !== height) {
        canvas.height = height;
        layout();
      }
      if (!glue.image || glue.image.height !== height) glue.image = context.createImageData(facts.width, height);
      glue.image.data.set(rgba);
      context.putImageData(glue.image, 0, 0);
      glue.frameDone = false;
      requestAnimationFrame(() => {
        glue.frameDone = true;
      });
      // The service worker fetches the page's files once more: after the first picture.
      if (!workerRegistered) setTimeout(registerWorker, 0);
      workerRegistered = true;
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

    toggleFullScreen,

    persist() {
      return store();
    },

    storedOnly: (path) => storage.waiting(path),
    readStored: (path) => storage.bringIn(path),

    fileTaken(storedName) {
      if (storedName) say(storedName + ' hochgeladen \u2013 mit \u201eLaden\u201c \u00f6ffnen.');
    },
  };

  // Writes to the browser's storage one after the other: two at once would disturb the report of
  // a refused write. One that has not begun yet takes whatever was written before it begins.
  let storing = Promise.resolve(1);
  let storeWaiting = null;
  function store() {
    if (storeWaiting) return storeWaiting;
    storeWaiting = storing.then(() => {
      storeWaiting = null;
      return storage.persist().then((kept) => (kept ? 1 : 0), () => 0);
    });
    storing = storeWaiting;
    return storing;
  }

  // The recording (and its shots) reach the storage whenever the program waits, but only when
  // it grew: an idle page stays idle.
  let storedRecording = '';
  function storeRecording() {
    if (!recording || !FS) return;
    let state = '';
    try {
      const stat = FS.stat(recording.path);
      state = stat.size + ' ' + stat.mtime.getTime();
    } catch (error) {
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

  // The canvas in the largest 4:3 frame of the free area, by whole multiples where it fits,
  // counted in device pixels so that every screen pixel is a block of whole pixels.
  function layout() {
    if (!program) return;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.floor(area.clientWidth * ratio);
    const h = Math.floor(area.clientHeight * ratio);
    canvas.style.width = program._kleckso_frame_width(w, h) / ratio + 'px';
    canvas.style.height = program._kleckso_frame_height(w, h) / ratio + 'px';
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  // Pointer input: the buttons of a mouse as they are, a pen's tip or one finger as the left
  // button. A press counts only when it began on the canvas.
  let pressOnCanvas = false;
  let touchId = null;

  function buttonsOf(event) {
    if (!pressOnCanvas) return 0;
    if (event.pointerType === 'mouse') return event.buttons & 7;
    return event.buttons & (1 | 32) ? 1 : 0;
  }

  function send(event, buttons) {
    if (!program) return;
    const ratio = window.devicePixelRatio || 1;
    const rect = canvas.getBoundingClientRect();
    program._kleckso_pointer(Math.floor((event.clientX - rect.left) * ratio),
                             Math.floor((event.clientY - rect.top) * ratio),
                             Math.round(rect.width * ratio), Math.round(rect.height * ratio),
                             buttons);
  }

  function foreignTouch(event) {
    return event.pointerType === 'touch' && touchId !== null && event.pointerId !== touchId;
  }

  canvas.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    if (event.pointerType === 'touch') {
      if (touchId !== null) return;
      touchId = event.pointerId;
    }
    pressOnCanvas = true;
    canvas.setPointerCapture(event.pointerId);
    document.activeElement && document.activeElement !== document.body &&
      document.activeElement.id !== 'typing' && document.activeElement.blur();
    send(event, buttonsOf(event));
  });
  window.addEventListener('pointermove', (event) => {
    if (foreignTouch(event)) return;
    const events = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
    for (const one of events.length ? events : [event]) send(one, buttonsOf(event));
  });
  function release(event) {
    if (foreignTouch(event)) return;
    const buttons = event.type === 'pointercancel' ? 0 : buttonsOf(event);
    send(event, buttons);
    if (buttons === 0) {
      pressOnCanvas = false;
      touchId = null;
    }
  }
  window.addEventListener('pointerup', release);
  window.addEventListener('pointercancel', release);
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());
  // The middle button paints; it does not scroll.
  canvas.addEventListener('mousedown', (event) => event.preventDefault());
  canvas.addEventListener('auxclick', (event) => event.preventDefault());

  // The button bar: command and dialog keys for a device without a keyboard. Its buttons never
  // take the focus, so that Enter and Space stay the program's.
  for (const button of document.querySelectorAll('#bar button')) {
    button.tabIndex = -1;
    button.addEventListener('pointerdown', (event) => event.preventDefault());
  }
  // A named key goes through the program's own translation of key events.
  for (const button of document.querySelectorAll('#bar button[data-key], #bar button[data-dom-key]')) {
    button.addEventListener('click', () => {
      if (!program) return;
      if (button.dataset.domKey) withString(button.dataset.domKey, (key) => program._kleckso_bar_dom_key(key));
      else program._kleckso_bar_key(button.dataset.key.charCodeAt(0), 0);
    });
  }

  // The device keyboard types into a field off the page; what it types goes to the program.
  const typing = document.getElementById('typing');
  document.getElementById('keyboard').addEventListener('click', () => typing.focus());
  typing.addEventListener('input', () => {
    if (program && typing.value) withString(typing.value, (text) => program._kleckso_text(text));
    typing.value = '';
  });

  document.getElementById('fullscreen').addEventListener('click', toggleFullScreen);
  document.getElementById('restart').addEventListener('click', () => location.reload());

  function withString(text, use) {
    const size = program.lengthBytesUTF8(text) + 1;
    const pointer = program._malloc(size);
    program.stringToUTF8(text, pointer, size);
    try {
      return use(pointer);
    } finally {
      program._free(pointer);
    }
  }

  // Upload: a picture file as it is, a PNG decoded by the browser; the program decides.
  const upload = document.getElementById('upload');
  document.getElementById('upload-button').addEventListener('click', () => upload.click());
  upload.addEventListener('change', async () => {
    const file = upload.files[0];
    upload.value = '';
    if (!file || !program) return;
    try {
      await handIn(file);
    } catch (error) {
      say(file.name + ' konnte nicht gelesen werden.');
    }
  });

  const PngSignature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

  // The PNG's size and its text chunks, read from its chunks without decoding the image.
  function pngChunks(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const result = { width: 0, height: 0, texts: [] };
    let at = 8;
    while (at + 12 <= bytes.length) {
      const length = view.getUint32(at);
      const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
      const data = bytes.subarray(at + 8, Math.min(at + 8 + length, bytes.length));
      if (type === 'IHDR' && data.length >= 8) {
        result.width = view.getUint32(at + 8);
        result.height = view.getUint32(at + 12);
      } else if (type === 'tEXt') {
        const zero = data.indexOf(0);
        if (zero > 0) {
          const latin1 = (part) => String.fromCharCode(...part);
          result.texts.push([latin1(data.subarray(0, zero)), latin1(data.subarray(zero + 1))]);
        }
      } else if (type === 'IEND') {
        break;
      }
      at += 12 + length;
    }
    return result;
  }

  async function decodePng(file, bytes) {
    const chunks = pngChunks(bytes);
    const empty = { rgba: new Uint8Array(0), width: 0, height: 0, text: ['', ''] };
    // A small file may declare an enormous image: only the program's sizes are decoded.
    if (chunks.width !== facts.width || !facts.heights.includes(chunks.height)) return empty;
    try {
      const bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      const work = document.createElement('canvas');
      work.width = bitmap.width;
      work.height = bitmap.height;
      const workContext = work.getContext('2d');
      workContext.drawImage(bitmap, 0, 0);
      const pixels = workContext.getImageData(0, 0, bitmap.width, bitmap.height).data;
      const header = chunks.texts.find(([keyword]) => keyword === facts.headerKeyword) || ['', ''];
      return { rgba: new Uint8Array(pixels.buffer), width: bitmap.width, height: bitmap.height, text: header };
    } catch (error) {
      return empty;
    }
  }

  async function handIn(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const isPng = PngSignature.every((b, i) => bytes[i] === b) || /\.png$/i.test(file.name);
    const content = isPng ? await decodePng(file, bytes)
                          : { rgba: bytes, width: 0, height: 0, text: ['', ''] };
    const data = program._malloc(Math.max(content.rgba.length, 1));
    program.HEAPU8.set(content.rgba, data);
    withString(file.name, (name) => withString(content.text[0], (keyword) =>
      withString(content.text[1], (text) =>
        program._kleckso_file(name, isPng ? 1 : 0, data, content.rgba.length, content.width,
                              content.height, keyword, text))));
    program._free(data);
  }

  // The name of the folder's newest file whose name matches, or null: one written in this
  // session, or else the newest of the database.
  async function newestFile(pattern) {
    let newest = null;
    for (const name of FS.readdir(PictureFolder)) {
      if (!pattern.test(name)) continue;
      const stat = FS.stat(PictureFolder + '/' + name);
      if (!newest || stat.mtime > newest.mtime) newest = { name, mtime: stat.mtime };
    }
    if (newest && storage.standingTime(newest.mtime.getTime())) return storage.newestStored(pattern);
    return newest && newest.name;
  }

  // Download: the newest picture file of the folder, the recording (this session's, or else the
  // newest one, say of a tab that was closed), and the screen (without the pointer) as PNG.
  document.getElementById('download').addEventListener('click', async () => {
    if (!program) return;
    const newest = await newestFile(/\.kl!$/i);
    if (newest) {
      const bytes = await storedFile(PictureFolder + '/' + newest);
      if (bytes) offer(new Blob([bytes], { type: 'application/octet-stream' }), newest);
    }
    const script = recording ? recording.name : await newestFile(/\.script$/i);
    const lines = script && await storedFile(PictureFolder + '/' + script);
    if (lines) offer(new Blob([lines], { type: 'text/plain' }), script);
    const heightPointer = program._malloc(4);
    const rgba = program._kleckso_screen_rgba(heightPointer);
    const height = program.HEAP32[heightPointer >> 2];
    program._free(heightPointer);
    const work = document.createElement('canvas');
    work.width = facts.width;
    work.height = height;
    const bytes = program.HEAPU8.subarray(rgba, rgba + facts.width * height * 4);
    const image = new ImageData(new Uint8ClampedArray(bytes), facts.width, height);
    work.getContext('2d').putImageData(image, 0, 0);
    const stem = newest ? newest.replace(/\.kl!$/i, '') : 'KLECKSO';
    work.toBlob((blob) => offer(blob, stem + '.png'), 'image/png');
  });

  // A file of the folder with its bytes, brought in from the storage where needed; null when it
  // is not there or cannot be read.
  async function storedFile(path) {
    if (!FS.analyzePath(path).exists) return null;
    try {
      await storage.bringIn(path);
      return FS.readFile(path);
    } catch (error) {
      say(path.split('/').pop() + ' konnte nicht gelesen werden.');
      return null;
    }
  }

  function offer(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // The address holds the command line: switches, bild=NAME for a picture to load, and
  // aufnahme=NAME to record the session in NAME.script in the picture folder.
  function commandLine() {
    const parameters = [];
    for (const part of location.search.slice(1).split('&')) {
      if (!part) continue;
      const value = decodeURIComponent(part.replace(/\+/g, ' '));
      if (value.startsWith('aufnahme=')) {
        recording = recordingFile(value.slice(9));
        continue;
      }
      parameters.push(value.startsWith('bild=') ? value.slice(5) : value);
    }
    return parameters;
  }

  // A name from the address stays a file of the picture folder: no folders, no way out of it.
  function recordingFile(name) {
    if (!name || /[\/\\\0]/.test(name) || name === '.' || name === '..') {
      throw new Error('aufnahme=' + name + ' ist kein Dateiname');
    }
    const file = /\.script$/i.test(name) ? name : name + '.script';
    return { name: file, path: PictureFolder + '/' + file };
  }

  let output = '';
  function ended(status) {
    document.body.classList.add('ended');
    storeRecording();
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
      printErr: (line) => console.warn(line),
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
        FS = module.FS;
        FS.mkdir(PictureFolder);
        FS.chdir(PictureFolder);
        if (recording) module.ENV.KLECKSO_RECORD = recording.path;
        module.addRunDependency('pictures');
        driverLoad.then((bytes) => {
          driver = new Uint8Array(bytes);
          return listing.then((paths) => {
            storage.stand(module, paths);
            module.removeRunDependency('pictures');
          }, () => {
            refused = true;
            say('KLECKSO! kann hier nicht starten: der Browser verweigert den Speicher f\u00fcr Bilder.');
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
      facts = JSON.parse(options.UTF8ToString(options._kleckso_page_facts()));
      FS.mkdirTree(facts.driverFile.slice(0, facts.driverFile.lastIndexOf('/')));
      FS.writeFile(facts.driverFile, driver);
      program = options;
      layout();
    };
    await KlecksoProgram(options).catch((error) => {
      program = null;
      if (!refused) say('KLECKSO! kann hier nicht starten: ' + error);
    });
  }

  // While recording, F12 is the program's shot key, not the browser's developer tools.
  document.addEventListener('keydown', (event) => {
    if (recording && event.key === 'F12' && !event.shiftKey && !event.ctrlKey && !event.altKey) {
      event.preventDefault();
    }
  });

  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  let workerRegistered = false;
  function registerWorker() {
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
  window.klecksoPage = glue;
  // The page's script comes before the program's, so that the database and the wasm are on
  // their way while the program's script is read; the start follows it.
  document.addEventListener('DOMContentLoaded', start);
})();

// The page around the program: starts it with the picture folder in the browser's storage,
// passes pointer, touch and button-bar input on, lays out the canvas, and takes files in and out.
// Beside the screen it shows what the program tells it: the open box (whose keys the bar offers),
// the colour of strokes, whether the picture is unsaved, and what became of files.
'use strict';

(function () {
  const PictureFolder = '/bilder';
  const canvas = document.getElementById('screen');
  const area = document.getElementById('area');
  const bezel = document.getElementById('bezel');
  const main = document.querySelector('main');
  const controls = document.getElementById('controls');
  const strip = controls.querySelector('.colours');
  const more = document.getElementById('more');
  const message = document.getElementById('message');
  const context = canvas.getContext('2d', { alpha: false });
  // The program hands over only the rows that changed; a canvas the browser had to give up
  // comes back empty, and gets the whole picture the page keeps.
  canvas.addEventListener('contextrestored', () => {
    if (glue.image) context.putImageData(glue.image, 0, 0);
  });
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
  let program = null;
  let FS = null;
  // What the program tells of itself: the screen's width, the modes' heights, the PNG text
  // chunk of a picture's header, where its installed driver file goes.
  let facts = null;
  const storage = KlecksoStorage(PictureFolder);
  // A database refused at once (storage turned off) is known before the program would start.
  let storageRefused = false;
  if (window.indexedDB) {
    listing = storage.open();
    listing.catch(() => { storageRefused = true; });
  }
  // The file the session is recorded in (aufnahme=NAME on the address), or null.
  let recording = null;
  // Without aufnahme= the session is recorded all the same, in memory only, for its film.
  const SessionRecording = '/sitzung/sitzung.script';
  const sessionStart = new Date();

  // The status line: each report replaces the one before, so that none outlives what it tells.
  function say(text) {
    message.textContent = text;
  }

  // A control acts once for each press of its own: at the release of a finger or pen pressed on
  // it (the tap that follows a stroke may bring no click at all), else at its click (the mouse,
  // Enter or Space). The click that follows such a tap is that same press, on whatever control
  // the bar has meanwhile put under the finger.
  let tapped = null;
  function onPress(control, action) {
    let pressed = null;
    control.addEventListener('pointerdown', (event) => {
      pressed = event.pointerId;
      tapped = null;
    });
    control.addEventListener('pointercancel', () => { pressed = null; });
    control.addEventListener('pointerup', (event) => {
      const mine = pressed === event.pointerId;
      pressed = null;
      if (!mine || event.pointerType === 'mouse') return;
      if (!control.contains(document.elementFromPoint(event.clientX, event.clientY))) return;
      tapped = control;
      action();
    });
    control.addEventListener('click', () => {
      if (tapped) {
        tapped = null;
        return;
      }
      action();
    });
  }
  document.addEventListener('keydown', () => { tapped = null; }, true);

  // The program's state as the browser display last told it; box null until it has.
  const shown = { box: null, colour: 15, unsaved: false, keptName: '' };

  // What each box of the program needs of the bar on a small screen: its keys. The rest is one
  // tap away, behind "Mehr".
  const Needs = {
    '': ['colours', 'commands', 'page'],
    greeting: ['confirm'],
    notice: ['confirm'],
    help: ['confirm'],
    farewell: ['confirm'],
    question: ['answers', 'confirm'],
    colours: ['arrows', 'confirm'],
    name: ['typing', 'arrows', 'confirm'],
    browser: ['arrows', 'confirm'],
  };
  // The boxes a command of the user's opens: the report of an earlier one is past then.
  const CommandBoxes = new Set(['question', 'colours', 'help', 'name', 'browser']);
  // Every control shows at once on a screen at least this large (CSS px).
  const RoomyWidth = 1000;
  const RoomyHeight = 700;
  // Beside the canvas the controls take at least this width (CSS px).
  const SideWidth = 200;

  // What the program's display and storage call on the page.
  const glue = {
    frameDone: true,
    wakeUp: null,
    wakeTimer: 0,
    image: null,

    // The program's picture: rows from first on are new; a new height comes whole.
    show(rgba, height, first, rows) {
      if (canvas.height !== height) {
        canvas.height = height;
        layout();
      }
      if (!glue.image || glue.image.height !== height) glue.image = context.createImageData(facts.width, height);
      const from = first * facts.width * 4;
      const to = from + rows * facts.width * 4;
      glue.image.data.set(rgba.subarray(from, to), from);
      if (rows > 0) context.putImageData(glue.image, 0, 0, 0, first, facts.width, rows);
      if (!workerRegistered) storage.firstPictureShown();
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
    folderWaiting: (path) => (storage.folderWaiting(path) ? 1 : 0),
    awaitFolder: () => storage.folderReady(),

    fileTaken(storedName) {
      if (storedName) say(storedName + ' hochgeladen \u2013 mit \u201eLaden\u201c \u00f6ffnen.');
    },

    status: say,
    // As the program last told it, for the page's tests.
    programState: shown,

    state(box, colour, unsaved, keptName) {
      if (box !== shown.box && CommandBoxes.has(box)) say('');
      Object.assign(shown, { box, colour, unsaved: Boolean(unsaved), keptName });
      showState();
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

  // The canvas in the largest 4:3 frame of the room the controls leave, inside its bezel, counted
  // in device pixels: by whole multiples where they fill the room, else scaled nearest-neighbour
  // (the program's frame rule). A small screen folds the controls it need not show; on a screen
  // wider than high they go beside the canvas where that makes it larger.
  function layout() {
    const roomy = window.innerWidth >= RoomyWidth && window.innerHeight >= RoomyHeight;
    document.body.classList.toggle('small', !roomy);
    let frame = arrange(false);
    if (frame && !roomy && window.innerWidth > window.innerHeight) {
      const beside = arrange(true);
      frame = beside.w > frame.w ? beside : arrange(false);
    }
    if (!frame) return;
    canvas.style.width = frame.w / frame.ratio + 'px';
    canvas.style.height = frame.h / frame.ratio + 'px';
    // Centred on whole device pixels, so that each screen pixel is a block of whole pixels and
    // a pointer position falls in the block it is shown in.
    bezel.style.left = Math.floor((frame.roomWidth - frame.w) / 2) / frame.ratio + 'px';
    bezel.style.top = Math.floor((frame.roomHeight - frame.h) / 2) / frame.ratio + 'px';
  }

  // The controls below the canvas or beside it (leaving them SideWidth); the canvas's frame
  // there, in device pixels, or null before the program runs.
  function arrange(beside) {
    document.body.classList.toggle('beside', beside);
    const edge = bezelEdge();
    if (beside) {
      const height = window.innerHeight - message.offsetHeight - edge.height;
      const width = Math.min(Math.floor(height * 4 / 3) + edge.width, window.innerWidth - SideWidth);
      main.style.flex = '0 0 ' + width + 'px';
    } else {
      main.style.flex = '';
    }
    if (!program) return null;
    const ratio = window.devicePixelRatio || 1;
    const roomWidth = Math.floor((area.clientWidth - edge.width) * ratio);
    const roomHeight = Math.floor((area.clientHeight - edge.height) * ratio);
    return {
      w: program._kleckso_frame_width(roomWidth, roomHeight),
      h: program._kleckso_frame_height(roomWidth, roomHeight),
      roomWidth, roomHeight, ratio,
    };
  }

  function bezelEdge() {
    const style = getComputedStyle(bezel);
    const sum = (...names) => names.reduce((total, name) => total + parseFloat(style[name]), 0);
    return {
      width: sum('paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'),
      height: sum('paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth'),
    };
  }

  // The bar as the program's state wants it: the open box's keys, the current colour marked, the
  // strip usable only where the program takes a command.
  function showState() {
    const needed = new Set(Needs[shown.box] || ['page']);
    for (const group of controls.querySelectorAll('.group')) {
      group.classList.toggle('unneeded', !needed.has(group.dataset.group));
    }
    for (const swatch of strip.children) {
      swatch.setAttribute('aria-pressed', String(Number(swatch.dataset.colour) === shown.colour));
      swatch.disabled = shown.box !== '';
    }
    layout();
  }

  onPress(more, () => {
    more.setAttribute('aria-expanded', String(document.body.classList.toggle('more')));
    layout();
  });

  // The colour strip, of the driver file's sixteen colours and their names. A tap picks one
  // through the program's own colour picker and its keys: F opens it, Pos1 or Ende goes to an
  // end of the strip, the arrows to the colour, Enter takes it. The program, and a recording,
  // sees what a person at the keyboard would type.
  function buildStrip(driver) {
    const text = new TextDecoder().decode(driver);
    for (const line of text.split('\n')) {
      const match = /^Farbe\s+(\d+)\s+([0-9A-Fa-f]{6})\s*(?:;\s*(.*\S))?/.exec(line);
      if (!match) continue;
      const index = Number(match[1]);
      const swatch = document.createElement('button');
      swatch.type = 'button';
      swatch.dataset.colour = index;
      swatch.style.background = '#' + match[2];
      swatch.setAttribute('aria-label', match[3] ? 'Farbe ' + match[3] : 'Farbe ' + index);
      swatch.addEventListener('pointerdown', (event) => event.preventDefault());
      onPress(swatch, () => pickColour(index));
      strip.appendChild(swatch);
    }
    showState();
  }

  function pickColour(index) {
    if (!program || shown.box !== '') return;
    // The picker's cancel field follows the last colour; the nearer end of the strip is taken.
    const cancel = strip.children.length;
    const keys = ['Farbe'];
    if (index <= cancel / 2) {
      keys.push('Pos1', ...Array(index).fill('\u2192'));
    } else {
      keys.push('Ende', ...Array(cancel - index).fill('\u2190'));
    }
    keys.push('Enter');
    for (const text of keys) pressKey(barButton(text));
  }

  function barButton(text) {
    return [...controls.querySelectorAll('button')].find((button) => button.textContent === text);
  }

  // A key of the bar, as its button names it: a named key through the program's own
  // translation of key events, else a character or a control byte.
  function pressKey(button) {
    if (!program) return;
    if (button.dataset.domKey) withString(button.dataset.domKey, (key) => program._kleckso_bar_dom_key(key));
    else if (button.dataset.code) program._kleckso_bar_key(Number(button.dataset.code), 0);
    else program._kleckso_bar_key(button.dataset.key.charCodeAt(0), 0);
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
    // The keys go where the strokes go, but the device keyboard stays up while it is open.
    if (document.activeElement !== typing) canvas.focus({ preventScroll: true });
    send(event, buttonsOf(event));
  });
  window.addEventListener('pointermove', (event) => {
    // A pointer that only passes over the page's controls leaves the program's pointer alone:
    // it would move it off the swatch that the strip's keys have just put it on.
    if (foreignTouch(event) || (!pressOnCanvas && event.target !== canvas)) return;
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

  // The button bar: command and dialog keys for a device without a keyboard. A tap leaves the
  // focus where it was, so that the keyboard stays the program's; Tab reaches every control, and
  // the keys given to a control are the page's, never the program's (which listens on the
  // document), except what the device keyboard types.
  for (const button of controls.querySelectorAll('button')) {
    button.addEventListener('pointerdown', (event) => event.preventDefault());
  }
  for (const button of controls.querySelectorAll('button[data-key], button[data-code], button[data-dom-key]')) {
    onPress(button, () => pressKey(button));
  }
  controls.addEventListener('keydown', (event) => {
    if (event.target !== typing) event.stopPropagation();
  });

  // The device keyboard types into a field off the page; what it types goes to the program.
  const typing = document.getElementById('typing');
  onPress(document.getElementById('keyboard'), () => typing.focus());
  typing.addEventListener('input', () => {
    if (program && typing.value) withString(typing.value, (text) => program._kleckso_text(text));
    typing.value = '';
  });

  onPress(document.getElementById('fullscreen'), toggleFullScreen);
  // "Neu starten" takes a press of its own: the tap or key that answered the farewell, which
  // may end over the button once it is there, starts nothing.
  const restart = document.getElementById('restart');
  let restartPressed = false;
  restart.addEventListener('pointerdown', () => {
    restartPressed = document.body.classList.contains('ended');
  });
  restart.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      restartPressed = document.body.classList.contains('ended');
    }
  });
  onPress(restart, () => {
    if (restartPressed) location.reload();
  });

  // Leaving while the screen differs from the picture last saved or loaded: the browser asks.
  window.addEventListener('beforeunload', (event) => {
    if (!program || document.body.classList.contains('ended') || !program._kleckso_unsaved()) return;
    event.preventDefault();
    event.returnValue = '';
  });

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
  onPress(document.getElementById('upload-button'), () => upload.click());
  upload.addEventListener('change', async () => {
    const file = upload.files[0];
    upload.value = '';
    if (!file || !program) return;
    try {
      await handIn(file);
    } catch {
      say(file.name + ' konnte nicht gelesen werden.');
    }
  });

  const PngSignature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

  // Latin-1 text of bytes, a slice at a time: the bytes of a large chunk spread into one call
  // overflow the stack.
  function latin1(bytes) {
    let text = '';
    for (let at = 0; at < bytes.length; at += 8192) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    }
    return text;
  }

  // The PNG's size, its text chunks and its gamma, read from its chunks without decoding the
  // image. The gamma is the one libpng takes: that of the last sound gAMA chunk before the
  // palette and the image data, none where an sRGB chunk stands there.
  function pngChunks(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const result = { width: 0, height: 0, texts: [], gamma: 0 };
    let srgb = false;
    let colourSpaceOver = false;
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
          result.texts.push([latin1(data.subarray(0, zero)), latin1(data.subarray(zero + 1))]);
        }
      } else if (type === 'gAMA' && !colourSpaceOver && length === 4 && data.length === 4) {
        const gamma = view.getUint32(at + 8);
        if (gamma >= 16 && gamma <= 625000000) result.gamma = gamma;
      } else if (type === 'sRGB' && !colourSpaceOver && length === 1 && data[0] <= 3) {
        srgb = true;
      } else if (type === 'PLTE' || type === 'IDAT') {
        colourSpaceOver = true;
      } else if (type === 'IEND') {
        break;
      }
      at += 12 + length;
    }
    if (srgb) result.gamma = 0;
    return result;
  }

  // What the file's gamma makes of each 8-bit sample on an sRGB screen, by libpng's rule and
  // rounding, which the converter decodes with; null where libpng leaves the samples alone.
  function gammaTable(gamma) {
    const ScreenGamma = 220000; // sRGB's, in libpng's units of 1/100000
    const significant = (value) => value < 95000 || value > 105000;
    if (!gamma || !significant(Math.floor(gamma * ScreenGamma / 100000 + 0.5))) return null;
    const exponent = Math.floor(1e15 / gamma / ScreenGamma + 0.5);
    if (!significant(exponent)) return null;
    const table = new Uint8Array(256);
    for (let i = 0; i < 256; ++i) {
      table[i] = i === 0 || i === 255 ? i : Math.floor(255 * Math.pow(i / 255, exponent * 0.00001) + 0.5);
    }
    return table;
  }

  async function decodePng(file, bytes) {
    const chunks = pngChunks(bytes);
    // Undecoded, the size it declares still goes with it: the program says why it is refused.
    const empty = { rgba: new Uint8Array(0), width: chunks.width, height: chunks.height, text: ['', ''] };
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
      // The browser leaves the file's gamma to the page.
      const table = gammaTable(chunks.gamma);
      for (let i = 0; table && i < pixels.length; i += 4) {
        pixels[i] = table[pixels[i]];
        pixels[i + 1] = table[pixels[i + 1]];
        pixels[i + 2] = table[pixels[i + 2]];
      }
      const header = chunks.texts.find(([keyword]) => keyword === facts.headerKeyword) || ['', ''];
      return { rgba: new Uint8Array(pixels.buffer), width: bitmap.width, height: bitmap.height, text: header };
    } catch {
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

  // Whether the picture folder holds a file of that name (none: no).
  const inFolder = (name) => !!name && FS.analyzePath(PictureFolder + '/' + name).exists;

  // Download: the picture file last saved or loaded (else the folder's newest) under its own
  // name, the recording (this session's, or else the newest one, say of a tab that was closed)
  // with the shots it took, and the screen (without the pointer) as PNG, named for the picture
  // only while it shows that picture, and for the moment it was taken. Stored files are read
  // from the browser's storage as they are given.
  onPress(document.getElementById('download'), async () => {
    if (!program || document.body.classList.contains('ended')) return;
    await storage.folderReady();
    const given = [];
    const give = async (name, type) => {
      const bytes = await storedFile(PictureFolder + '/' + name);
      if (!bytes) return;
      offer(new Blob([bytes], { type }), name);
      given.push(name);
    };
    const picture = inFolder(shown.keptName) ? shown.keptName : await newestFile(/\.kl!$/i);
    if (picture) await give(picture, 'application/octet-stream');
    const script = recording ? recording.name : await newestFile(/\.script$/i);
    if (inFolder(script)) {
      await give(script, 'text/plain');
      const stem = script.replace(/\.script$/i, '');
      for (const name of FS.readdir(PictureFolder)) {
        if (!name.startsWith(stem + '-') || !/^-\d+\.png$/i.test(name.slice(stem.length))) continue;
        await give(name, 'image/png');
      }
    }
    const unchanged = shown.keptName && !program._kleckso_unsaved();
    const shot = (unchanged ? shown.keptName.replace(/\.kl!$/i, '') : 'KLECKSO') + '-' +
                 moment(new Date()) + '.png';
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
    work.toBlob((blob) => {
      offer(blob, shot);
      given.push(shot);
      say('Heruntergeladen: ' + given.join(', ') + '.');
    }, 'image/png');
  });

  // A moment as a file name takes it: 2026-12-25_14-05-09.
  function moment(date) {
    const two = (n) => String(n).padStart(2, '0');
    return date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate()) + '_' +
           two(date.getHours()) + '-' + two(date.getMinutes()) + '-' + two(date.getSeconds());
  }

  // A file of the folder with its bytes, brought in from the storage where needed; null when it
  // is not there or cannot be read.
  async function storedFile(path) {
    if (!FS.analyzePath(path).exists) return null;
    try {
      await storage.bringIn(path);
      return FS.readFile(path);
    } catch {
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

  // An earlier session's recording of that name (the tab reloaded, "Neu starten") is never
  // replaced: this session takes the next free name, NAME-2.script and so on, and says so.
  function freeRecording(wanted) {
    if (!inFolder(wanted.name)) return wanted;
    const stem = wanted.name.replace(/\.script$/i, '');
    let number = 2;
    while (inFolder(stem + '-' + number + '.script')) ++number;
    const free = recordingFile(stem + '-' + number + '.script');
    say('Diese Sitzung wird in ' + free.name + ' aufgenommen: ' + wanted.name + ' gibt es schon.');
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
    await klecksoClassroom.load(settingsLoad);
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
        FS = module.FS;
        FS.mkdir(PictureFolder);
        FS.chdir(PictureFolder);
        FS.mkdir('/sitzung');
        // Without aufnahme= the session is recorded in memory, for its film; with it, once the
        // folder is read, under a name that no earlier session has.
        if (!recording) module.ENV.KLECKSO_RECORD = SessionRecording;
        klecksoClassroom.prepare(module);
        module.addRunDependency('pictures');
        driverLoad.then((bytes) => {
          driver = new Uint8Array(bytes);
          buildStrip(driver);
          if (storageRefused) {
            refused = true;
            say('KLECKSO! kann hier nicht starten: der Browser verweigert den Speicher f\u00fcr Bilder.');
            return;
          }
          storage.expect(module, listing);
          listing.catch(() => say('Der Browser verweigert den Speicher f\u00fcr Bilder: ' +
                                  'was gespeichert wird, bleibt nicht erhalten.'));
          // A recording takes a name that no stored file has: that start waits for the names.
          if (!recording) {
            module.removeRunDependency('pictures');
            return;
          }
          storage.folderReady().then(() => {
            recording = freeRecording(recording);
            module.ENV.KLECKSO_RECORD = recording.path;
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
  layout();
  document.addEventListener('fullscreenchange', layout);
  let workerRegistered = false;
  function registerWorker() {
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
  // What the film of the session needs of the page (web/timelapse.js).
  glue.session = () => program && {
    FS,
    recording: recording ? recording.path : SessionRecording,
    folder: PictureFolder,
    stem: recording ? recording.name.replace(/\.script$/i, '')
      : 'KLECKSO-' + sessionStart.toISOString().slice(0, 16).replace(/[-:]/g, '').replace('T', '-'),
    offer,
    // A file's bytes, brought in from the browser's storage where the folder has only its name.
    read: storedFile,
    // Resolves when the folder's names stand in it.
    ready: storage.folderReady,
  };
  window.klecksoPage = glue;
  // The page's script comes before the program's, so that the database and the wasm are on
  // their way while the program's script is read; the start follows it.
  document.addEventListener('DOMContentLoaded', start);
})();

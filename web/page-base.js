// The page around the program: starts it with the picture folder in the browser's storage,
// passes pointer, touch and button-bar input on, lays out the canvas, and takes files in and out.
// Beside the screen it shows what the program tells it: the open box (whose keys the bar offers),
// the colour of strokes, whether the picture is unsaved, and what became of files.
//
// The page's scripts (web/page-*.js, joined into one by the build) share what they need of each
// other through KlecksoPage: its elements, the program once it runs, the status line, and the
// functions each script adds for the others.
'use strict';

window.KlecksoPage = (function () {
  const PictureFolder = '/bilder';
  const message = document.getElementById('message');
  const controls = document.getElementById('controls');
  const stateListeners = [];
  let programRuns = null;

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

  const page = {
    PictureFolder,
    canvas: document.getElementById('screen'),
    area: document.getElementById('area'),
    bezel: document.getElementById('bezel'),
    main: document.querySelector('main'),
    controls,
    strip: controls.querySelector('.colours'),
    message,
    storage: KlecksoStorage(PictureFolder, (words) => page.say(words)),
    // The running program's module (null until it runs), its file system, and what it tells of
    // itself: the screen's width, the modes' heights, the PNG text chunk of a picture's header,
    // where its installed driver file goes.
    program: null,
    // Resolves with the program once it runs.
    running: new Promise((resolve) => { programRuns = resolve; }),
    FS: null,
    facts: null,
    // The file the session is recorded in (aufnahme=NAME on the address), or null.
    recording: null,
    // The program's state as the browser display last told it; box null until it has.
    shown: { box: null, colour: 15, unsaved: false, keptName: '' },
    // What the program's display and storage call on the page (window.klecksoPage).
    glue: {},

    // The status line: each report replaces the one before, so that none outlives what it tells.
    say(text) {
      message.textContent = text;
    },

    onPress,

    programRunning(module) {
      page.program = module;
      programRuns(module);
    },

    // A listener called after each change of the program's state (page.shown).
    onState(listener) {
      stateListeners.push(listener);
    },
    stateChanged() {
      for (const listener of stateListeners) listener(page.shown);
    },

    // A string in the program's memory for the length of use(pointer).
    withString(text, use) {
      const program = page.program;
      const size = program.lengthBytesUTF8(text) + 1;
      const pointer = program._malloc(size);
      program.stringToUTF8(text, pointer, size);
      try {
        return use(pointer);
      } finally {
        program._free(pointer);
      }
    },

    // Whether the picture folder holds a file of that name (none: no).
    inFolder: (name) => !!name && page.FS.analyzePath(PictureFolder + '/' + name).exists,
  };
  return page;
})();

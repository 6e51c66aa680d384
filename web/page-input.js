// The page's input for the program: the pointer on the canvas, the button bar's keys, the colour
// strip and the device keyboard.
'use strict';

(function (page) {
  const { canvas, controls, strip, onPress, withString } = page;

  // The colour strip, of the palette in force and its colours' names, as the program tells them
  // once its graphics are on. A tap picks one through the program's own colour picker and its
  // keys, which the program types itself: the program, and a recording, sees what a person at
  // the keyboard would type.
  function buildStrip() {
    if (strip.children.length) return;
    const palette = JSON.parse(page.program.UTF8ToString(page.program._kleckso_page_palette()));
    palette.forEach(({ rgb, name }, index) => {
      const swatch = document.createElement('button');
      swatch.type = 'button';
      swatch.dataset.colour = index;
      swatch.style.background = '#' + rgb;
      swatch.setAttribute('aria-label', 'Farbe ' + (name || index));
      swatch.addEventListener('pointerdown', (event) => event.preventDefault());
      onPress(swatch, () => pickColour(index));
      strip.appendChild(swatch);
    });
    page.showState();
  }

  function pickColour(index) {
    if (!page.program || page.shown.box !== '') return;
    page.program._kleckso_pick_colour(index);
  }

  // A key of the bar, as its button names it: a named key through the program's own
  // translation of key events, a command by the key the program gives it, else a character.
  function pressKey(button) {
    const program = page.program;
    if (!program) return;
    if (button.dataset.domKey) withString(button.dataset.domKey, (key) => program._kleckso_bar_dom_key(key));
    else if (button.dataset.command) program._kleckso_bar_key(page.facts.commands[button.dataset.command], 0);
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
    const program = page.program;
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
  for (const button of controls.querySelectorAll('button[data-key], button[data-command], button[data-dom-key]')) {
    onPress(button, () => pressKey(button));
  }
  controls.addEventListener('keydown', (event) => {
    if (event.target !== typing) event.stopPropagation();
  });

  // The device keyboard types into a field off the page; what it types goes to the program.
  const typing = document.getElementById('typing');
  onPress(document.getElementById('keyboard'), () => typing.focus());
  typing.addEventListener('input', () => {
    if (page.program && typing.value) withString(typing.value, (text) => page.program._kleckso_text(text));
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
    const program = page.program;
    if (!program || document.body.classList.contains('ended') || !program._kleckso_unsaved()) return;
    event.preventDefault();
    event.returnValue = '';
  });

  // While recording, F12 is the program's shot key, not the browser's developer tools.
  document.addEventListener('keydown', (event) => {
    if (page.recording && event.key === 'F12' && !event.shiftKey && !event.ctrlKey && !event.altKey) {
      event.preventDefault();
    }
  });

  Object.assign(page, { buildStrip, toggleFullScreen });
})(KlecksoPage);

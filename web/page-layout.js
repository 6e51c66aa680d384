// The page's layout: the canvas in its frame, and the bar showing what the program's state needs.
'use strict';

(function (page) {
  const { canvas, area, bezel, main, controls, strip, message } = page;
  const more = document.getElementById('more');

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
  // Every control shows at once on a screen at least this large (CSS px).
  const RoomyWidth = 1000;
  const RoomyHeight = 700;
  // Beside the canvas the controls take at least this width (CSS px).
  const SideWidth = 200;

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
  // there, in device pixels, or null before the program runs. Below it on a small screen the bar
  // has the room of its tallest contents, so that the canvas stays where it is, under the
  // finger, whichever keys the moment shows.
  function arrange(beside) {
    document.body.classList.toggle('beside', beside);
    const edge = bezelEdge();
    const folding = !beside && document.body.classList.contains('small');
    if (!folding) document.body.classList.remove('slots');
    controls.style.height = folding ? barRoom(edge) + 'px' : '';
    if (beside) {
      const height = window.innerHeight - message.offsetHeight - edge.height;
      const width = Math.min(Math.floor(height * 4 / 3) + edge.width, window.innerWidth - SideWidth);
      main.style.flex = '0 0 ' + width + 'px';
    } else {
      main.style.flex = '';
    }
    const program = page.program;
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

  // The bar's room below the canvas. Where every key fits below a canvas of the screen's width,
  // each keeps its place in it, and a key the moment does not need is only unseen: nothing in the
  // bar moves as its keys change, nor as "Mehr" shows the rest. Else the room is that of the
  // bar's tallest moment, and "Mehr" scrolls. Measured once for each viewport and set of controls.
  let room = { key: '', height: 0, slots: false };
  function barRoom(edge) {
    const body = document.body;
    const key = [window.innerWidth, window.innerHeight, window.devicePixelRatio, strip.children.length,
      ...[...controls.querySelectorAll('button')].map((button) => (button.hidden ? 0 : 1))].join(' ');
    if (key !== room.key && !body.classList.contains('ended')) {
      const groups = [...controls.querySelectorAll('.group')];
      const unneeded = groups.map((group) => group.classList.contains('unneeded'));
      const open = body.classList.contains('more');
      controls.style.height = '';
      body.classList.remove('slots');
      body.classList.add('more');
      const all = controls.offsetHeight;
      body.classList.remove('more');
      let tallest = 0;
      for (const needs of Object.values(Needs)) {
        groups.forEach((group) => group.classList.toggle('unneeded', !needs.includes(group.dataset.group)));
        tallest = Math.max(tallest, controls.offsetHeight);
      }
      body.classList.toggle('more', open);
      groups.forEach((group, i) => group.classList.toggle('unneeded', unneeded[i]));
      const fullWidth = Math.ceil((window.innerWidth - edge.width) * 3 / 4) + edge.height;
      const spare = window.innerHeight - message.offsetHeight - fullWidth;
      room = all <= spare ? { key, height: all, slots: true } : { key, height: tallest, slots: false };
    }
    body.classList.toggle('slots', room.slots);
    return room.height;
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
    const shown = page.shown;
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
  page.onState(showState);

  // "Mehr" shows the rest of the keys; open, it says that it folds them back.
  page.onPress(more, () => {
    const open = document.body.classList.toggle('more');
    more.setAttribute('aria-expanded', String(open));
    more.textContent = open ? 'Weniger' : 'Mehr';
    more.setAttribute('aria-label', open ? 'Weniger Tasten' : 'Mehr Tasten');
    layout();
  });

  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  Object.assign(page, { layout, showState });
})(KlecksoPage);

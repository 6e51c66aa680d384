// The teacher's class wall: every seat's screen, live, from the class's server. The seats'
// messages are read and applied by the wall's own program (the pupils' encoder's other half);
// this script only carries them there, paints what changed, and offers the pictures.
// A seat is a NATS subject the server lets only that seat publish; what it sends is still
// untrusted: each message is bounded, and a seat that floods the wall is cut short, never the
// wall itself.
'use strict';

(function () {
  const seatsBox = document.getElementById('seats');
  const message = document.getElementById('message');
  const collectButton = document.getElementById('collect');
  // Names of classes and seats, as the program accepts them.
  const NameRule = /^[A-Za-z0-9_-]{1,32}$/;
  // The most a message may be, as the server is told too.
  const MaxMessage = 512 * 1024;
  // The most seats one wall shows; a class has a few dozen.
  const MaxSeats = 256;
  // What one seat may leave waiting before its backlog is dropped and a whole screen asked for.
  const MaxWaiting = 4 * 1024 * 1024;
  // The longest the wall applies messages before it gives the browser a turn.
  const SliceMs = 8;
  // How often the wall asks every seat whether it is there, and how long a silent one counts.
  const PingMs = 5000;
  const SilentMs = 12000;
  // At most one request for a whole screen a seat in this time.
  const AskMs = 1000;
  const PaintMs = 1000 / 15;
  // How long before a seat's bucket entry its stream is read from.
  const StreamLeadMs = 10000;
  const Outcome = { Applied: 0, Ignored: 1, WantWhole: 2, Refused: 3 };

  function say(text) {
    message.textContent = text;
  }

  // The credentials leave the address bar as soon as they are read, before anything else can
  // see them; they live in this closure alone.
  const address = new URL(window.location.href);
  const access = address.searchParams.get('zugang');
  if (access !== null) {
    address.searchParams.delete('zugang');
    window.history.replaceState(window.history.state, '', address.pathname + address.search + address.hash);
  }

  // The settings: a kleckso.conf beside the page, the address's parameters over it.
  async function settings() {
    const found = {};
    try {
      const response = await fetch('kleckso.conf', { cache: 'no-cache' });
      if (response.ok) {
        for (const line of (await response.text()).split('\n')) {
          const equals = line.indexOf('=');
          if (line.trim().startsWith('#') || equals < 0) continue;
          found[line.slice(0, equals).trim().toLowerCase()] = line.slice(equals + 1).trim();
        }
      }
    } catch {
      // No file: the address alone.
    }
    for (const name of ['wand', 'klasse']) {
      const value = address.searchParams.get(name);
      if (value !== null) found[name] = value;
    }
    return found;
  }

  // A further policy can only narrow the page's: from here on the sockets reach this server.
  function narrowSockets(server) {
    const policy = document.createElement('meta');
    policy.httpEquiv = 'Content-Security-Policy';
    policy.content = "connect-src 'self' " + server.origin.replace(/^http/, 'ws');
    document.head.appendChild(policy);
  }

  // ---- The wall's program

  let program = null;
  const seats = new Map();
  let connection = null;
  let klasse = '';

  function rgbaOf(tile, top, bottom) {
    const pointer = program._wall_paint(tile, top, bottom);
    const count = (bottom - top + 1) * 640 * 4;
    return new ImageData(new Uint8ClampedArray(program.HEAPU8.buffer, pointer + top * 640 * 4, count), 640);
  }

  // ---- The seats on the page

  function makeSeat(name) {
    if (seats.size >= MaxSeats) return null;
    const tile = program._wall_tile();
    if (tile < 0) return null;
    const figure = document.createElement('figure');
    figure.className = 'seat away';
    const canvas = document.createElement('canvas');
    canvas.width = 640;
    canvas.height = 480;
    canvas.dataset.platz = name;
    canvas.tabIndex = 0;
    canvas.setAttribute('role', 'button');
    canvas.setAttribute('aria-label', 'Platz ' + name + ': Bildschirm, groß zeigen für den Beamer');
    const caption = document.createElement('figcaption');
    const label = document.createElement('span');
    label.textContent = name;
    const state = document.createElement('span');
    state.className = 'state';
    state.textContent = 'nicht verbunden';
    caption.append(label, state);
    figure.append(canvas, caption);
    const seat = {
      name, tile, figure, canvas, state, context: canvas.getContext('2d', { alpha: false }),
      waiting: [], waitingBytes: 0, top: 1e9, bottom: -1, heard: 0, gone: true, asked: -1e9,
      catching: false, held: [], heldBytes: 0, overflowed: false,
    };
    seat.context.fillRect(0, 0, 640, 480);
    canvas.addEventListener('click', () => beamer(seat));
    canvas.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        beamer(seat);
      }
    });
    // In the order of their names, as the room's plan lists them.
    const after = [...seats.values()].map((s) => s.name).filter((n) => n.localeCompare(name, 'de', { numeric: true }) > 0)
      .sort((a, b) => a.localeCompare(b, 'de', { numeric: true }))[0];
    seatsBox.insertBefore(figure, after ? seats.get(after).figure : null);
    seats.set(name, seat);
    return seat;
  }

  function seatOf(name) {
    if (!NameRule.test(name)) return null;
    return seats.get(name) || makeSeat(name);
  }

  function showPresence(seat, now) {
    const here = !seat.gone && now - seat.heard < SilentMs;
    seat.figure.classList.toggle('away', !here);
    seat.state.textContent = here ? 'verbunden' : 'nicht verbunden';
  }

  // ---- Beamer

  let shown = null;
  function beamer(seat) {
    if (shown) return leaveBeamer();
    shown = seat;
    seat.figure.classList.add('shown');
    document.body.classList.add('beamer');
    seat.canvas.focus();
    if (document.fullscreenEnabled && !document.fullscreenElement) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  function leaveBeamer() {
    if (!shown) return;
    const seat = shown;
    shown = null;
    seat.figure.classList.remove('shown');
    document.body.classList.remove('beamer');
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    seat.canvas.focus();
  }
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && shown) {
      event.preventDefault();
      leaveBeamer();
    }
  });
  // The browser's own Esc ends its full screen first: the wall follows it, but only out of the
  // full screen this seat's showing entered (an earlier one may end after the next began).
  let fullFor = null;
  document.addEventListener('fullscreenchange', () => {
    if (document.fullscreenElement) {
      fullFor = shown;
    } else if (fullFor) {
      if (fullFor === shown) leaveBeamer();
      fullFor = null;
    }
  });

  // ---- Messages in

  function ask(seat, what, now) {
    if (!connection) return;
    if (what === 'whole') {
      if (now - seat.asked < AskMs) return;
      seat.asked = now;
    }
    try {
      connection.publish('kleckso.' + klasse + '.' + seat.name + '.ask', new TextEncoder().encode(what));
    } catch {
      // Closed meanwhile: the next connection asks again.
    }
  }

  // A seat's message waits its turn; a seat that sends more than the wall can take loses its
  // backlog, and its next whole screen makes its tile exact again.
  function arrived(seat, data) {
    if (data.length > MaxMessage) return;
    if (seat.waitingBytes + data.length > MaxWaiting) {
      seat.waiting = [];
      seat.waitingBytes = 0;
      ask(seat, 'whole', performance.now());
      return;
    }
    // Applied at once while this turn of the browser's has time left and nothing of the seat's
    // waits; else in turn.
    if (sliceStart === null) {
      sliceStart = performance.now();
      queueMicrotask(() => { sliceStart = null; });
    }
    if (!seat.waiting.length && performance.now() - sliceStart < SliceMs) {
      take(seat, data);
      return;
    }
    seat.waiting.push(data);
    seat.waitingBytes += data.length;
    schedule();
  }
  let sliceStart = null;

  let scheduled = false;
  const turn = new MessageChannel();
  turn.port1.onmessage = () => {
    scheduled = false;
    applyWaiting();
  };
  function schedule() {
    if (scheduled) return;
    scheduled = true;
    turn.port2.postMessage(0);
  }

  // Round the seats, a message each, until none waits or the slice is up.
  function applyWaiting() {
    const start = performance.now();
    let more = true;
    while (more) {
      more = false;
      for (const seat of seats.values()) {
        const data = seat.waiting.shift();
        if (!data) continue;
        seat.waitingBytes -= data.length;
        take(seat, data);
        if (seat.waiting.length) more = true;
      }
      if (more && performance.now() - start > SliceMs) {
        schedule();
        return;
      }
    }
  }

  function take(seat, data) {
    program.HEAPU8.set(data, program._wall_input());
    const outcome = program._wall_take(seat.tile, data.length);
    const now = performance.now();
    if (outcome === Outcome.WantWhole) ask(seat, 'whole', now);
    if (outcome !== Outcome.Applied) return;
    const rows = program._wall_rows(seat.tile);
    if (seat.canvas.height !== rows) {
      seat.canvas.height = rows;
      seat.top = 0;
      seat.bottom = rows - 1;
    }
    seat.top = Math.min(seat.top, program._wall_changed_top(seat.tile));
    seat.bottom = Math.max(seat.bottom, program._wall_changed_bottom(seat.tile));
    paintSoon();
  }

  // The tiles' changes are painted together, at most fifteen times a second: each canvas
  // changed costs the browser a copy of it in every frame, and thirty seats that draw at their
  // thirty messages a second took a third of a core at the display's rate (bench/wall_bench.py).
  let painting = false;
  let painted = -1e9;
  function paintSoon() {
    if (painting) return;
    painting = true;
    const wait = painted + PaintMs - performance.now();
    if (wait > 0) setTimeout(() => requestAnimationFrame(paint), wait);
    else requestAnimationFrame(paint);
  }
  function paint() {
    painting = false;
    painted = performance.now();
    for (const seat of seats.values()) {
      if (seat.bottom < seat.top) continue;
      const top = seat.top;
      const bottom = Math.min(seat.bottom, seat.canvas.height - 1);
      seat.top = 1e9;
      seat.bottom = -1;
      if (bottom >= top) seat.context.putImageData(rgbaOf(seat.tile, top, bottom), 0, top);
    }
  }

  // ---- The class's server

  function seatName(subject) {
    const parts = subject.split('.');
    return parts.length === 4 ? parts[2] : '';
  }

  function signal(seat, data) {
    program.HEAPU8.set(data.subarray(0, Math.min(data.length, 64)), program._wall_input());
    const kind = program._wall_signal(Math.min(data.length, 64));
    if (kind === 3) {
      seat.gone = false;
      seat.heard = performance.now();
    } else if (kind === 4) {
      seat.gone = true;
    }
    showPresence(seat, performance.now());
  }

  function heardFrom(seat) {
    seat.heard = performance.now();
    if (seat.gone) {
      seat.gone = false;
      showPresence(seat, seat.heard);
    }
  }

  // The live messages come through one plain subscription. A seat whose past the wall is still
  // reading from the stream holds them back until it has caught up, so that none is missed
  // between the two and the past comes first.
  function live(m) {
    const seat = seatOf(seatName(m.subject));
    if (!seat) return;
    heardFrom(seat);
    if (!seat.catching) {
      arrived(seat, m.data);
    } else if (seat.heldBytes + m.data.length > MaxWaiting) {
      seat.held = [];
      seat.heldBytes = 0;
      seat.overflowed = true;
    } else {
      seat.held.push(m.data);
      seat.heldBytes += m.data.length;
    }
  }

  function caughtUp(seat) {
    seat.catching = false;
    for (const data of seat.held) arrived(seat, data);
    seat.held = [];
    seat.heldBytes = 0;
    if (seat.overflowed) ask(seat, 'whole', performance.now());
  }

  // A seat's messages in the class's stream from a little before its bucket entry's time on
  // (the two keep their times apart), up to the last one the stream held for it when the wall
  // began to read; only those of the bucket entry's session.
  async function catchUp(js, jsm, seat, entryTime) {
    const startTime = new Date(new Date(entryTime).getTime() - StreamLeadMs).toISOString();
    const stream = 'KLECKSO_' + klasse;
    const subject = 'kleckso.' + klasse + '.' + seat.name + '.frame';
    let last = null;
    try {
      last = await jsm.streams.getMessage(stream, { last_by_subj: subject });
    } catch {
      last = null; // nothing of this seat in the stream
    }
    if (last && last.time.getTime() >= new Date(startTime).getTime()) {
      const consumer = await js.consumers.get(stream, { filterSubjects: subject, opt_start_time: startTime });
      const messages = await consumer.consume({ max_messages: 256 });
      for await (const m of messages) {
        if (m.data.length <= MaxMessage) {
          program.HEAPU8.set(m.data, program._wall_input());
          if (program._wall_same_session(seat.tile, m.data.length)) arrived(seat, m.data);
        }
        if (m.info.streamSequence >= last.seq || m.info.pending === 0) break;
      }
      messages.stop();
    }
  }

  // Each seat's latest whole screen, from the bucket.
  async function wholeScreens(nats, js, jsm) {
    const found = [];
    const stream = 'KV_KLECKSO_' + klasse;
    const info = await jsm.streams.info(stream);
    if (!info.state.messages) return found;
    const consumer = await js.consumers.get(stream, {
      filterSubjects: '$KV.KLECKSO_' + klasse + '.>', deliver_policy: nats.DeliverPolicy.LastPerSubject,
    });
    const messages = await consumer.consume({ max_messages: 64 });
    const prefix = '$KV.KLECKSO_' + klasse + '.';
    for await (const m of messages) {
      found.push({ name: m.subject.slice(prefix.length), data: m.data,
        time: new Date(Math.floor(m.info.timestampNanos / 1e6)).toISOString() });
      if (m.info.pending === 0) break;
    }
    messages.stop();
    return found;
  }

  function germanReason(error) {
    const text = String(error && (error.code || error.message) || error);
    if (/AUTHORIZATION|authentication/i.test(text)) {
      return 'Die Wand wurde abgewiesen: der Zugang im Link stimmt nicht (Benutzer oder Passwort falsch).';
    }
    if (/PERMISSIONS/i.test(text)) {
      return 'Die Wand darf die Klasse nicht lesen: der Zugang im Link ist nicht der Zugang der Lehrkraft.';
    }
    return 'Die Klassenwand ist nicht erreichbar (' + text + ').';
  }

  async function connect(nats, server, user, password) {
    connection = await nats.connect({
      servers: server.href, user, pass: password, name: 'kleckso-wand',
      // Replies and the consumers' messages come to inboxes only this wall may read.
      inboxPrefix: '_INBOX_' + klasse + '_wand', maxReconnectAttempts: -1, reconnectTimeWait: 1000,
      waitOnFirstConnect: false,
    });
    say('Verbunden mit der Klasse ' + klasse + '.');
    (async () => {
      for await (const s of connection.status()) {
        if (s.type === nats.Events.Disconnect) say('Die Klassenwand ist nicht erreichbar; sie verbindet sich wieder.');
        if (s.type === nats.Events.Reconnect) say('Wieder verbunden mit der Klasse ' + klasse + '.');
        if (s.type === nats.Events.Error) say(germanReason(s.data));
      }
    })().catch(() => {});
    connection.closed().then((error) => { if (error) say(germanReason(error)); });

    const js = connection.jetstream();
    const jsm = await connection.jetstreamManager();
    // The live subjects first, so that nothing a seat sends meanwhile is missed; until the
    // bucket is read, what comes is held.
    // A callback each, not an iterator: a few hundred messages a second come, and each step of
    // an iterator costs the browser a promise.
    let early = [];
    connection.subscribe('kleckso.' + klasse + '.*.frame', {
      callback: (error, m) => {
        if (error) return;
        if (early === null) live(m);
        else if (early.length < MaxSeats * 64) early.push(m);
      },
    });
    connection.subscribe('kleckso.' + klasse + '.*.here', {
      callback: (error, m) => {
        if (error) return;
        const known = seats.has(seatName(m.subject));
        const seat = seatOf(seatName(m.subject));
        if (!seat) return;
        if (!known) ask(seat, 'whole', performance.now());
        signal(seat, m.data);
      },
    });
    for (const entry of await wholeScreens(nats, js, jsm)) {
      const seat = seatOf(entry.name);
      if (!seat) continue;
      take(seat, entry.data);
      seat.catching = true;
      catchUp(js, jsm, seat, entry.time).catch(() => ask(seat, 'whole', performance.now()))
        .finally(() => caughtUp(seat));
    }
    const held = early;
    early = null;
    for (const m of held) live(m);
    pingAll();
    setInterval(pingAll, PingMs);
  }

  function pingAll() {
    const now = performance.now();
    for (const seat of seats.values()) {
      ask(seat, 'ping', now);
      showPresence(seat, now);
    }
  }

  // ---- Einsammeln: one zip of every seat's picture file and PNG

  const crcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();
  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  // Stored entries (pictures of sixteen colours gain little from deflating twice).
  function zip(files, date) {
    const parts = [];
    const central = [];
    let offset = 0;
    const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
    const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
    for (const file of files) {
      const name = new TextEncoder().encode(file.name);
      const crc = crc32(file.data);
      const head = (signature, extra) => {
        const view = new DataView(new ArrayBuffer(extra + 26 + 4));
        view.setUint32(0, signature, true);
        let at = 4;
        if (extra) { view.setUint16(at, 20, true); at += 2; }
        view.setUint16(at, 20, true);
        view.setUint16(at + 2, 0x0800, true); // names in UTF-8
        view.setUint16(at + 4, 0, true);
        view.setUint16(at + 6, time, true);
        view.setUint16(at + 8, day, true);
        view.setUint32(at + 10, crc, true);
        view.setUint32(at + 14, file.data.length, true);
        view.setUint32(at + 18, file.data.length, true);
        view.setUint16(at + 22, name.length, true);
        view.setUint16(at + 24, 0, true);
        return new Uint8Array(view.buffer);
      };
      const local = head(0x04034b50, 0);
      parts.push(local, name, file.data);
      const entry = new Uint8Array(46 + name.length);
      entry.set(head(0x02014b50, 2));
      new DataView(entry.buffer).setUint32(42, offset, true);
      entry.set(name, 46);
      central.push(entry);
      offset += local.length + name.length + file.data.length;
    }
    const size = central.reduce((sum, part) => sum + part.length, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, files.length, true);
    end.setUint16(10, files.length, true);
    end.setUint32(12, size, true);
    end.setUint32(16, offset, true);
    return new Blob([...parts, ...central, new Uint8Array(end.buffer)], { type: 'application/zip' });
  }

  function moment(date) {
    const two = (n) => String(n).padStart(2, '0');
    return date.getFullYear() + two(date.getMonth() + 1) + two(date.getDate()) + '-' +
      two(date.getHours()) + two(date.getMinutes());
  }

  async function collect() {
    if (!program) return;
    const date = new Date();
    const when = moment(date);
    const files = [];
    for (const seat of seats.values()) {
      if (!program._wall_known(seat.tile)) continue;
      // The canvas holds exactly what the program keeps once every change is painted.
      paint();
      const size = program._wall_picture(seat.tile);
      const picture = program.HEAPU8.slice(program._wall_picture_bytes(), program._wall_picture_bytes() + size);
      const png = await new Promise((resolve) => seat.canvas.toBlob(resolve, 'image/png'));
      files.push({ name: seat.name + '-' + when + '.KL!', data: picture });
      files.push({ name: seat.name + '-' + when + '.png', data: new Uint8Array(await png.arrayBuffer()) });
    }
    if (!files.length) {
      say('Noch kein Bild zum Einsammeln.');
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(zip(files, date));
    link.download = 'Klasse-' + klasse + '-' + when + '.zip';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    say('Eingesammelt: ' + files.length / 2 + (files.length === 2 ? ' Bild.' : ' Bilder.'));
  }
  collectButton.addEventListener('click', () => { collect().catch((error) => say('Einsammeln ging nicht: ' + error)); });

  // ---- Start

  async function start() {
    const found = await settings();
    let server = null;
    try {
      server = new URL(found.wand || '');
    } catch {
      server = null;
    }
    if (!server || !/^wss?:$/.test(server.protocol)) {
      say('Die Klassenwand braucht die Adresse des Servers der Klasse (wand = ws://… oder wss://…).');
      return;
    }
    if (!NameRule.test(found.klasse || '')) {
      say('Die Klassenwand braucht die Klasse (klasse = 1 bis 32 Zeichen aus A-Z, a-z, 0-9, _ und -).');
      return;
    }
    klasse = found.klasse;
    document.getElementById('klasse').textContent = klasse;
    document.title = 'KLECKSO! Klassenwand ' + klasse;
    const colon = access === null ? -1 : access.indexOf(':');
    if (colon < 1) {
      say('Der Link der Klassenwand hat keinen Zugang (zugang=BENUTZER:PASSWORT).');
      return;
    }
    narrowSockets(server);
    const driver = fetch('KLECKSO.DRV').then((response) => {
      if (!response.ok) throw new Error(response.statusText);
      return response.arrayBuffer();
    });
    const [nats, module, palette] = await Promise.all([import('./nats.js'), KlecksoWand(), driver]);
    const bytes = new Uint8Array(palette);
    const at = module._malloc(bytes.length);
    module.HEAPU8.set(bytes, at);
    const read = module._wall_palette(at, bytes.length);
    module._free(at);
    if (!read) {
      say('Die Treiberdatei KLECKSO.DRV ist fehlerhaft.');
      return;
    }
    program = module;
    say('Die Klassenwand verbindet sich …');
    await connect(nats, server, access.slice(0, colon), access.slice(colon + 1));
  }

  // What the tests and the benches look at.
  window.klecksoWall = {
    seats: () => [...seats.values()].map((s) => ({ name: s.name, known: !!program._wall_known(s.tile),
      here: !s.figure.classList.contains('away'), waiting: s.waiting.length })),
  };

  start().catch((error) => say(germanReason(error)));
})();

// The seat's side of the class wall: with a wall set, the program hands over the messages of its
// screen and the page publishes them to the class's server, never holding the painting up. The
// seat's credentials come in the link (zugang=USER:PASSWORD); they leave the address bar before
// anything else reads it, and live in this closure alone: never in the browser's storage, the
// recording or the settings the program sees.
'use strict';

(function (page) {
  const { glue, say } = page;

  let access = null;
  {
    const parts = location.search.slice(1).split('&');
    const kept = parts.filter((part) => !/^zugang=/i.test(part));
    if (kept.length !== parts.length) {
      const found = parts.find((part) => /^zugang=/i.test(part)).slice('zugang='.length);
      try {
        access = decodeURIComponent(found.replace(/\+/g, ' '));
      } catch {
        access = '';
      }
      const search = kept.filter((part) => part !== '').join('&');
      history.replaceState(history.state, '', location.pathname + (search ? '?' + search : '') + location.hash);
    }
  }

  const RetryMs = 3000;
  let connection = null;
  let subjects = null;
  // Each trouble is told once, until the wall is reached again.
  let told = '';
  function tell(text) {
    if (text === told) return;
    told = text;
    say(text);
  }

  function reason(error) {
    const text = String(error && (error.code || error.message) || error);
    if (/AUTHORIZATION|authentication/i.test(text)) {
      return 'Die Klassenwand hat den Zugang dieses Platzes abgewiesen (Benutzer oder Passwort falsch). Es wird weiter gemalt.';
    }
    if (/PERMISSIONS/i.test(text)) {
      return 'Die Klassenwand nimmt von diesem Zugang nichts an: er gehört zu einem anderen Platz. Es wird weiter gemalt.';
    }
    return 'Die Klassenwand ist nicht erreichbar. Es wird weiter gemalt; das Bild kommt an, sobald sie erreichbar ist.';
  }

  function connected(yes) {
    const program = page.program;
    if (program) program._kleckso_wall_connected(yes ? 1 : 0);
  }

  // The message's id: its session (16 hex digits) and sequence, so that a batch sent twice
  // counts once.
  function messageId(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const session = view.getBigUint64(4, true).toString(16).padStart(16, '0');
    return session + '-' + view.getUint32(12, true);
  }

  let makeHeaders = null;
  // A server not reached at first is tried again every few seconds; refused credentials are not.
  async function reach(nats, options) {
    let open;
    try {
      open = await nats.connect(options);
    } catch (error) {
      tell(reason(error));
      if (!/AUTHORIZATION|authentication/i.test(String(error && (error.code || error.message)))) {
        setTimeout(() => reach(nats, options), RetryMs);
      }
      return;
    }
    connection = open;
    told = '';
    (async () => {
      for await (const s of open.status()) {
        if (s.type === nats.Events.Disconnect) {
          connected(false);
          tell(reason(s.data));
        } else if (s.type === nats.Events.Reconnect) {
          told = '';
          connected(true);
        } else if (s.type === nats.Events.Error) {
          tell(reason(s.data));
        }
      }
    })().catch(() => {});
    open.closed().then((error) => {
      connection = null;
      connected(false);
      if (error) tell(reason(error));
    });
    const asks = open.subscribe(subjects.ask);
    (async () => {
      for await (const m of asks) {
        const what = new TextDecoder().decode(m.data);
        if (what === 'whole' || what === 'ping') page.program._kleckso_wall_ask(what === 'whole' ? 1 : 0);
      }
    })().catch(() => {});
    connected(true);
  }

  Object.assign(glue, {
    // The program has the wall on: connect in the background, with the link's credentials.
    wallOpen(server, klasse, seat) {
      if (access === null || access.indexOf(':') < 1) {
        tell('Die Klassenwand ist eingestellt, aber der Link dieses Platzes hat keinen Zugang (zugang=BENUTZER:PASSWORT). Es wird weiter gemalt.');
        return;
      }
      const colon = access.indexOf(':');
      const base = 'kleckso.' + klasse + '.' + seat + '.';
      subjects = { frame: base + 'frame', here: base + 'here', ask: base + 'ask',
        bucket: '$KV.KLECKSO_' + klasse + '.' + seat };
      import('./nats.js').then((nats) => {
        makeHeaders = nats.headers;
        reach(nats, { servers: server, user: access.slice(0, colon), pass: access.slice(colon + 1),
          name: 'kleckso-' + klasse + '-' + seat, maxReconnectAttempts: -1, reconnectTimeWait: 1000,
          noEcho: true });
      }).catch((error) => tell(reason(error)));
    },

    // One message of the screen, handed over as the program made it; false while the wall is
    // not reached (the program keeps it).
    wallSend(bytes) {
      if (!connection || connection.isClosed()) return false;
      try {
        const kind = bytes[3];
        if (kind === 3 || kind === 4) {
          connection.publish(subjects.here, bytes);
          return true;
        }
        const headers = makeHeaders();
        headers.set('Nats-Msg-Id', messageId(bytes));
        connection.publish(subjects.frame, bytes, { headers });
        if (kind === 2) connection.publish(subjects.bucket, bytes);
        return true;
      } catch {
        return false;
      }
    },
  });
})(KlecksoPage);

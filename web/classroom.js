// The classroom settings on the page: a kleckso.conf beside index.html stands for the system's
// settings file, and the address's NAME=VALUE parameters (other than bild= and aufnahme=) for
// the user's, which win over it. The program reads and checks both, as on the desktop; the page
// shows the controls that the settings switch on, and leaves Ctrl+P to the browser's printing.
'use strict';

window.klecksoClassroom = (function () {
  const SystemFile = '/etc/kleckso/kleckso.conf';
  const UserFolder = '/Adresse';
  let systemText = '';
  const addressLines = [];

  // The value the texts give a name, the last line winning; only the page's own controls ask.
  function valueOf(names) {
    let value = null;
    for (const line of (systemText + '\n' + addressLines.join('\n')).split('\n')) {
      const equals = line.indexOf('=');
      if (line.trim().startsWith('#') || equals < 0) continue;
      if (names.includes(line.slice(0, equals).trim().toLowerCase())) value = line.slice(equals + 1).trim().toLowerCase();
    }
    return value;
  }

  function showControls() {
    const printing = valueOf(['drucken']) === 'ja';
    const undo = valueOf(['r\u00fcckg\u00e4ngig', 'rueckgaengig']) === 'ja';
    document.getElementById('print').hidden = !printing;
    document.getElementById('undo').hidden = !undo;
    document.getElementById('print').addEventListener('click', () => window.print());
    // The browser prints the page, whose print style shows the picture alone.
    window.addEventListener('keydown', (event) => {
      if (printing && event.ctrlKey && !event.altKey && event.key.toLowerCase() === 'p') {
        event.stopImmediatePropagation();
      }
    }, true);
  }

  return {
    // Before start-up: the page's settings file, if the host has one (the page asked for it
    // as it began: fetching is the response on its way).
    async load(fetching) {
      try {
        const response = await fetching;
        if (response.ok) systemText = await response.text();
      } catch {
        systemText = '';
      }
    },
    // An address parameter that is a setting; the others are the command line's.
    takes(parameter) {
      if (!/^[^=/]+=/.test(parameter) || /^(bild|aufnahme)=/.test(parameter)) return false;
      addressLines.push(parameter.replace('=', ' = '));
      return true;
    },
    prepare(module) {
      const FS = module.FS;
      if (systemText) {
        FS.mkdirTree('/etc/kleckso');
        FS.writeFile(SystemFile, systemText);
      }
      if (addressLines.length) {
        FS.mkdirTree(UserFolder + '/kleckso');
        FS.writeFile(UserFolder + '/kleckso/kleckso.conf', addressLines.join('\n') + '\n');
      }
      module.ENV.XDG_CONFIG_HOME = UserFolder;
      showControls();
    },
  };
})();

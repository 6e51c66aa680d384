// The classroom settings on the page: a kleckso.conf beside index.html stands for the teacher's
// settings file, and the address's NAME=VALUE parameters (other than bild= and aufnahme=) for
// the user's, which come after it. The program reads and checks both, as on the desktop, and
// says which of the page's controls its settings switch on; the page shows those. Ctrl+P and
// "Drucken" go to the program, which keeps the pause and has the browser print the canvas.
'use strict';

window.klecksoClassroom = (function () {
  const UserFolder = '/Adresse';
  let teachersText = '';
  const addressLines = [];
  let shown = false;

  function showControls(inForce, module) {
    document.getElementById('print').hidden = !inForce.print;
    document.getElementById('undo').hidden = !inForce.undo;
    document.getElementById('print').addEventListener('click', () => module._kleckso_bar_key(16, 0));
    // The browser's own print would print the whole page: the key goes to the program instead.
    window.addEventListener('keydown', (event) => {
      if (inForce.print && event.ctrlKey && !event.altKey && event.key.toLowerCase() === 'p') {
        event.preventDefault();
      }
    }, true);
  }

  return {
    // Before start-up: the page's settings file, if the host has one (the page asked for it
    // as it began: fetching is the response on its way).
    async load(fetching) {
      try {
        const response = await fetching;
        if (response.ok) teachersText = await response.text();
      } catch {
        teachersText = '';
      }
    },
    // An address parameter that is a setting; the others are the command line's.
    takes(parameter) {
      if (!/^[^=/]+=/.test(parameter) || /^(bild|aufnahme)=/.test(parameter)) return false;
      addressLines.push(parameter.replace('=', ' = '));
      return true;
    },
    // Before the program runs: the address's settings as the user's file.
    prepare(module) {
      if (addressLines.length) {
        module.FS.mkdirTree(UserFolder + '/kleckso');
        module.FS.writeFile(UserFolder + '/kleckso/kleckso.conf', addressLines.join('\n') + '\n');
      }
      module.ENV.XDG_CONFIG_HOME = UserFolder;
    },
    // Once the program is there: the teacher's file where the program says it reads it.
    place(FS, facts) {
      if (!teachersText) return;
      FS.mkdirTree(facts.teachersFile.slice(0, facts.teachersFile.lastIndexOf('/')));
      FS.writeFile(facts.teachersFile, teachersText);
    },
    // Once the program waits for the first time, its settings are in force.
    started(module) {
      if (shown) return;
      shown = true;
      showControls(JSON.parse(module.UTF8ToString(module._kleckso_page_settings())), module);
    },
  };
})();

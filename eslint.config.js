// The JavaScript linter's rules for the page's own scripts (the emscripten glue is generated
// and not checked).
'use strict';

const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  js.configs.recommended,
  {
    files: ['web/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      // The page's scripts share what the others put on the window: the program's glue (built
      // by emscripten), the page's storage and classroom settings, and the parts of the page.
      globals: {
        ...globals.browser,
        ...globals.serviceworker,
        KlecksoProgram: 'readonly',
        KlecksoFilm: 'readonly',
        KlecksoWand: 'readonly',
        KlecksoStorage: 'readonly',
        KlecksoPage: 'readonly',
        klecksoClassroom: 'readonly',
      },
    },
  },
  {
    files: ['eslint.config.js'],
    languageOptions: {sourceType: 'commonjs', globals: globals.node},
  },
];

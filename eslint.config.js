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
      globals: {...globals.browser, ...globals.serviceworker},
    },
  },
  {
    files: ['eslint.config.js'],
    languageOptions: {sourceType: 'commonjs', globals: globals.node},
  },
];

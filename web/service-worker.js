// Keeps the page's files, so that after one visit the page opens without a network. The build
// puts the files' checksum into the cache's name: a new build replaces the old files at once.
// They are fetched past the browser's own cache, which may still hold an older build's files.
// A response keeps its type, so the wasm is compiled while it arrives, from the cache too.
'use strict';

const CacheName = 'kleckso-@VERSION@';
const Files = ['./', 'index.html', 'page.js', 'timelapse.js', 'film-worker.js', 'classroom.js', 'kleckso.js', '@WASM@',
               'kleckso-film.js', '@FILM@', 'KLECKSO.DRV', 'manifest.webmanifest', 'kleckso-48.png', 'kleckso-96.png', 'kleckso-192.png', 'kleckso-384.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CacheName)
    .then((cache) => cache.addAll(Files.map((file) => new Request(file, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== CacheName).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The page's own files from the cache, opened once (the page's address carries the command
// line in its query, which names no other file); anything else from the network.
let opened = null;
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  if (!opened) opened = caches.open(CacheName);
  const options = event.request.mode === 'navigate' ? { ignoreSearch: true } : undefined;
  event.respondWith(opened
    .then((cache) => cache.match(event.request, options))
    .then((cached) => cached || fetch(event.request)));
});

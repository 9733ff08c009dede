// The offline copy of the game: every file of the page is cached at install, pages and files are
// answered from the cache first, and a new build (a new version below, written by the build)
// replaces the old copy once it is installed. The leaderboard's requests (other origins, or
// anything but GET) always go to the network.
'use strict';
const VERSION = '@VQ_WEB_VERSION@';
const CACHE = 'velquor-' + VERSION;
const FILES = ['./', 'index.html', 'velquor.js', 'velquor.wasm', 'velquor.data', 'manifest.webmanifest',
               'icon-192.png', 'icon-512.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('velquor-') && k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  const url = new URL(req.url);
  if (req.method !== 'GET' || url.origin !== self.location.origin || url.pathname.endsWith('/config.json')) return;
  event.respondWith(caches.open(CACHE).then((c) =>
    c.match(req, {ignoreSearch: true}).then((hit) => hit || fetch(req))));
});

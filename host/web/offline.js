// Keeps the page's own files so that it opens again without a network: each is served from
// the cache and refreshed from the server when the server answers.
'use strict';

const CACHE = 'qp67';
const FILES = ['./', 'index.html', 'page.js', 'qp67.js', 'qp67.wasm', 'sample.exe'];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)));
});

self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET') return;
  e.respondWith(caches.open(CACHE).then((c) =>
    fetch(e.request).then((r) => {
      if (r.ok) c.put(e.request, r.clone());
      return r;
    }).catch(() => c.match(e.request, { ignoreSearch: true }).then((hit) => hit || Response.error()))));
});

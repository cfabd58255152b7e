// Keeps the page's own files so that it opens again without a network: each is served from
// the cache and refreshed from the server when the server answers. On a first visit the page
// has put the large files it fetched into the cache before it registers this worker, and the
// rest come from the browser's own cache where it holds them, so nothing is downloaded twice.
// The page itself is fetched once and kept under both of its names.
'use strict';

const CACHE = 'qp67';
const FILES = ['./', 'page.js', 'text_layer.js', 'qp67.js', 'qp67.wasm', 'sample.exe', 'favicon.svg'];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => Promise.all(FILES.map((f) => c.match(f).then((hit) =>
    hit || c.add(new Request(f, { cache: 'force-cache' }))))).then(() => c.match('./')).then((page) => c.put('index.html', page))));
});

self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET') return;
  e.respondWith(caches.open(CACHE).then((c) =>
    fetch(e.request).then((r) => {
      if (r.ok) c.put(e.request, r.clone());
      return r;
    }).catch(() => c.match(e.request, { ignoreSearch: true }).then((hit) => hit || Response.error()))));
});

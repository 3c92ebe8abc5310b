// The page offline: every file the page uses (its HTML, scripts and stylesheet, the WebAssembly
// module, the code page guesser, the synthesizer and its sound set) is kept in a cache when the
// page is first visited, and served from there, the network only for what is not kept. The cache's
// name is the build's (a hash of every file, written in when the page is built): a new build is a
// new cache, taken up at once, and the old one deleted.
const CACHE = 'meldrix-@BUILD@';
const FILES = [@FILES@];

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(['./', ...FILES])).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
    event.waitUntil((async () => {
        for (const name of await caches.keys()) {
            if (name.startsWith('meldrix-') && name !== CACHE) await caches.delete(name);
        }
        await self.clients.claim();
    })());
});

self.addEventListener('fetch', (event) => {
    const request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
    event.respondWith((async () => {
        const cache = await caches.open(CACHE);
        // The page itself, whatever its address's query: the cached page.
        const kept = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
        return kept ?? fetch(request);
    })());
});

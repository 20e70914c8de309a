// The page's service worker: keeps the files of one build of the hosted page, so that a reload
// without a network plays. The build puts the first line above this one (make_service_worker.py):
// ZV_BUILD, each file's SHA-256 (its first 128 bits, in hex) and a hash of them all, which names the cache, so that every
// build has a cache of its own and a changed build is a changed worker, which the browser takes.
//
// Network first: while the server answers, every file is checked with it (by its ETag, as the
// server's cache headers ask), so an old build is never served once a new one is online; the
// cache answers alone only when the network fails. A new worker fills its cache with exactly its build's
// bytes (a file that no longer has them fails the install: a newer build is online), takes
// over at once and removes the caches of the builds before it, of this scope only (another copy
// of the page elsewhere on the same site keeps its own).
"use strict";

var SCOPE = self.registration.scope;
var PREFIX = "zozu-velko " + SCOPE + " ";
var CACHE = PREFIX + ZV_BUILD.hash;

function hex(digest) {
  return Array.prototype.map.call(new Uint8Array(digest), function(b) {
    return (b < 16 ? "0" : "") + b.toString(16);
  }).join("");
}

function keep(cache, name) {
  return fetch(name, {cache: "no-cache"}).then(function(response) {
    if (!response.ok) throw new Error(name + ": HTTP " + response.status);
    return response.clone().arrayBuffer().then(function(bytes) {
      return crypto.subtle.digest("SHA-256", bytes);
    }).then(function(digest) {
      if (hex(digest).slice(0, 32) !== ZV_BUILD.files[name]) throw new Error(name + " is not this build's");
      return cache.put(name, response);
    });
  });
}

self.addEventListener("install", function(e) {
  e.waitUntil(caches.open(CACHE).then(function(cache) {
    return Promise.all(Object.keys(ZV_BUILD.files).map(function(name) {
      return keep(cache, name);
    }));
  }).then(function() {
    return self.skipWaiting();
  }, function(error) {
    return caches.delete(CACHE).then(function() {
      throw error;
    });
  }));
});

self.addEventListener("activate", function(e) {
  e.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(name) {
      return name.indexOf(PREFIX) === 0 && name !== CACHE;
    }).map(function(name) {
      return caches.delete(name);
    }));
  }).then(function() {
    return self.clients.claim();
  }));
});

self.addEventListener("fetch", function(e) {
  var request = e.request;
  if (request.method !== "GET" || request.url.indexOf(SCOPE) !== 0) return;
  var name = request.url.slice(SCOPE.length).replace(/[?#].*$/, "") || "index.html";
  if (!Object.prototype.hasOwnProperty.call(ZV_BUILD.files, name)) return;
  // The server is asked whether the kept file is still its file (its ETag): "304 Not Modified"
  // answers with the kept bytes, anything else is the server's answer, a new build's file
  // among them; only a network that fails leaves the kept file to answer alone.
  e.respondWith(caches.open(CACHE).then(function(cache) {
    return cache.match(name);
  }).then(function(kept) {
    var tag = kept && kept.headers.get("ETag");
    var asked = tag ? fetch(request.url, {headers: {"If-None-Match": tag}, cache: "no-store",
                                          credentials: "same-origin"})
                    : fetch(request);
    return asked.then(function(response) {
      return response.status === 304 && kept ? kept : response;
    }, function(error) {
      if (kept) return kept;
      throw error;
    });
  }));
});

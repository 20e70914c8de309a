// The page around the game (index.html, and the one-file zozu-velko.html made from it): loads
// the game's WebAssembly for zozu-velko.js, and says in the line over the canvas why the game
// cannot start or has stopped: a file that did not load, a security policy that blocked
// something, a .wasm that is no WebAssembly, an error or an abort in the game. A watchdog names
// the likely cause when no first frame has come after a few seconds and no handler saw why. The
// hosted page (the one with a manifest) also starts its service worker, sw.js, which keeps this
// build for playing offline, and says in the text beside the game whether it can.
//
// Runs first in the page's head, before zozu-velko.js, which reads Module (its instantiateWasm
// hook); the backend calls zvPage.started() once the first frame is on the canvas and
// zvPage.fail(text) for an error.
"use strict";

var zvPage = (function() {
  var WATCHDOG_MS = 5000;
  var WASM = "zozu-velko.wasm";
  var script = document.currentScript;
  // What the page is waiting for: zozu-velko.js to run, the .wasm to arrive, the first frame.
  var stage = "script";
  var running = false;
  var violations = [];
  // What the line shows. A real error replaces a notice, a notice the watchdog's guess; the first
  // error stays, and the first frame takes the guess away.
  var RANK = {none: 0, guess: 1, notice: 2, error: 3};
  var shown = "none";
  var message = "";
  // A cause this page worked out itself, as against an error the browser threw.
  function Reason(text) { this.message = text; }

  // This script runs first in the head, so that it sees what the policy blocks from the start;
  // the line comes later in the body. Its text at load says that no script ran: this one did.
  // It lies over the canvas, inside the game's area, where a player (or a frame of its size)
  // sees it: placed by script, so that it stays there on a page whose stylesheet did not load.
  var line = null;
  function takeLine() {
    if (line) return true;
    line = document.getElementById("zv-error");
    if (!line) return false;
    line.className = "";
    var look = line.style;
    look.position = "absolute";
    look.left = look.top = look.right = look.margin = "0";
    look.boxSizing = "border-box";
    look.maxHeight = "100%";
    look.overflow = "auto";
    look.padding = "6px 8px";
    look.background = "#fff1b8";
    look.color = "#000";
    look.font = "14px/1.3 sans-serif";
    var area = line.parentNode.style;
    area.position = "relative";
    area.display = "inline-block";
    area.verticalAlign = "top";
    render();
    return true;
  }
  function render() {
    if (!line) return;
    line.textContent = message;
    line.hidden = shown === "none";
  }
  if (!takeLine()) {
    // Taken as soon as the parser has put it in, before the page is ever painted with it; its
    // text once more when the whole page is in (the parser may still have been adding to it).
    var watch = new MutationObserver(function() {
      if (takeLine()) watch.disconnect();
    });
    watch.observe(document, {childList: true, subtree: true});
    document.addEventListener("DOMContentLoaded", function() {
      if (takeLine()) render();
    });
  }

  function show(text, kind) {
    if (RANK[kind] <= RANK[shown]) return;
    message = text;
    shown = kind;
    render();
  }

  function fail(text) {
    if (!/[.!?]$/.test(text)) text += ".";
    show((running ? "The game stopped: " : "The game could not start: ") + text, "error");
  }

  function fileName(url) {
    return String(url).replace(/[?#].*$/, "").replace(/^.*\//, "") || String(url);
  }

  function describeViolation(v) {
    var what = v.blockedURI === "inline" ? "an inline script or style"
             : v.blockedURI === "eval" ? "eval"
             : v.blockedURI === "wasm-eval" ? "WebAssembly"
             : fileName(v.blockedURI);
    return "the page's Content-Security-Policy blocked " + what + " (" +
           (v.effectiveDirective || v.violatedDirective) + ")";
  }

  // The violation that blocked url, if one did.
  function violationOf(url) {
    for (var i = 0; i < violations.length; i++) {
      if (url && violations[i].blockedURI === url) return violations[i];
    }
    return null;
  }

  // The script whose failure to load the line tells, which a policy's report may explain.
  var failedScript = null;
  // The same for a file the game can do without (the stylesheet): WebKit fires its error event
  // before the policy's report.
  var failedFile = null;

  document.addEventListener("securitypolicyviolation", function(e) {
    violations.push(e);
    if (shown === "error" && failedScript && e.blockedURI === failedScript) {
      message = "The game could not start: " + fileName(failedScript) + " did not load: " +
                describeViolation(e) + ".";
      render();
      return;
    }
    // What the game needs fails as well and says so; anything else the policy blocks (the
    // stylesheet, the tick worker, the icon) leaves a game that runs, but not as it should.
    var text = describeViolation(e).replace(/^t/, "T") + ": the game may not work as it should.";
    if (shown === "notice" && failedFile && e.blockedURI === failedFile) {
      failedFile = null;
      message = text;
      render();
      return;
    }
    show(text, "notice");
  });

  // A file that did not load (missing, blocked) and every error nobody caught.
  window.addEventListener("error", function(e) {
    var t = e.target;
    if (t && t !== window && t.tagName) {
      var url = t.src || t.href || "";
      var v = violationOf(url);
      var text = fileName(url) + " did not load" + (v ? ": " + describeViolation(v) : "");
      if (t.tagName !== "SCRIPT") {
        if (shown === "none") failedFile = url;
        show("The page's " + text + ": the game may not look as it should.", "notice");
        return;
      }
      if (shown !== "error") failedScript = url;
      fail(text);
      return;
    }
    // The thrown value itself where the browser gives it ("Error: ..."), else its message.
    fail(e.error !== undefined && e.error !== null ? String(e.error) : e.message || "an error");
  }, true);
  window.addEventListener("unhandledrejection", function(e) { fail(String(e.reason)); });

  var watchdog = setTimeout(function() {
    var cause = violations.length ? describeViolation(violations[0])
              : stage === "script" ? "zozu-velko.js has not run (it did not load, or it is not " +
                                     "the game's script)"
              : stage === "wasm" ? WASM + " has not arrived (a slow or stalled connection?)"
              : "its WebAssembly started but has drawn nothing";
    show("The game has not started after " + WATCHDOG_MS / 1000 + " s: " + cause + ".", "guess");
  }, WATCHDOG_MS);

  // The .wasm's bytes: from the page itself in the one-file page, else fetched from beside it.
  function wasmBytes() {
    var embedded = document.getElementById("zv-wasm");
    if (embedded) {
      var text = atob(embedded.textContent.trim());
      var bytes = new Uint8Array(text.length);
      for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      return Promise.resolve(bytes.buffer);
    }
    var url = new URL(WASM, script.src || location.href).href;
    return fetch(url, {credentials: "same-origin"}).then(function(response) {
      if (!response.ok) {
        throw new Reason(WASM + " did not load: HTTP " + response.status + " " + response.statusText);
      }
      return response.arrayBuffer();
    }, function(e) {
      if (self.origin === "null" && location.protocol !== "file:") {
        throw new Reason("this page is in a frame sandboxed without allow-same-origin, and the " +
                        "server does not let such a frame read " + WASM + " (it sends no " +
                        "Access-Control-Allow-Origin). Embed zozu-velko.html, the whole game in " +
                        "one file, or allow-same-origin");
      }
      if (location.protocol === "file:") {
        throw new Reason("this browser does not let a page opened from a file load " + WASM +
                        " beside it. Open zozu-velko.html, the whole game in one file, or serve " +
                        "this folder over HTTP (scripts/web.sh)");
      }
      var v = violationOf(url);
      throw new Reason(WASM + " did not load (" + e.message + ")" +
                      (v ? ": " + describeViolation(v) : ""));
    });
  }

  // Module.instantiateWasm: compiles the .wasm with the imports zozu-velko.js gives and hands
  // it the instance; every way this can fail ends in a line on the page.
  function instantiate(imports, receive) {
    stage = "wasm";
    wasmBytes().then(function(buffer) {
      var head = new Uint8Array(buffer, 0, Math.min(4, buffer.byteLength));
      if (String.fromCharCode.apply(null, head) !== "\0asm") {
        var start = String.fromCharCode.apply(null, new Uint8Array(buffer, 0,
                                                                    Math.min(16, buffer.byteLength)));
        throw new Reason(WASM + " is not WebAssembly (it starts with " + JSON.stringify(start) + ")");
      }
      return WebAssembly.instantiate(buffer, imports).catch(function(e) {
        if (/Content.Security.Policy|CSP|unsafe-eval/i.test(String(e))) {
          throw new Reason("the page's Content-Security-Policy does not allow WebAssembly (its " +
                          "script-src needs 'wasm-unsafe-eval')");
        }
        throw new Reason(WASM + " is broken: " + e);
      });
    }).then(function(result) {
      stage = "start";
      receive(result.instance, result.module);
    }).catch(function(e) {
      fail(e instanceof Reason ? e.message : String(e));
    });
    return {};
  }

  // The first frame is on the canvas.
  function started() {
    if (running) return;
    running = true;
    clearTimeout(watchdog);
    if (shown === "guess") {
      shown = "none";
      render();
    }
    performance.mark("zv-first-frame");
  }

  // In a frame the page's area is the embedder's to choose: the game at its top-left corner,
  // and no scroll bars over it for the text beside it that the frame leaves out.
  if (window.top !== window.self) document.documentElement.style.overflow = "hidden";

  // Offline play, said in the text beside the game (a failure here leaves a game that plays).
  function keepOffline() {
    var status = document.getElementById("zv-offline");
    if (!document.querySelector('link[rel="manifest"]') || !status) return;
    function say(text) { status.textContent = text; }
    var why = location.protocol === "file:" ? "the page was opened from a file"
            : !window.isSecureContext ? "the page is served neither over HTTPS nor from this computer"
            : null;
    var workers = null;
    if (!why) {
      try {
        workers = navigator.serviceWorker;
        if (!workers) why = "this browser keeps no service worker here";
      } catch (e) {
        why = self.origin === "null" ? "the page is in a frame sandboxed without allow-same-origin"
                                     : String(e);
      }
    }
    if (why) {
      say("Offline play is not available: " + why + ".");
      return;
    }
    workers.register("sw.js").then(function() {
      return workers.ready;
    }).then(function() {
      say("This build is kept for offline play: a reload without a network plays it.");
    }, function(e) {
      say("Offline play is not available: the service worker sw.js did not start (" + e + ").");
    });
  }
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", keepOffline);
  } else {
    keepOffline();
  }

  return {fail: fail, started: started, instantiate: instantiate};
})();

var Module = {instantiateWasm: zvPage.instantiate};

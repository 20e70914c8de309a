// The game's periodic tick on the page. Browsers throttle the timers of a hidden page to about
// one wake-up a second (one a minute after a while in Chromium), but not those of a dedicated
// worker: so the tick comes from a timer in a worker, which is this same file, started as one
// (from its own address on a server, from a blob of its text in the one-file page). Where no
// worker can start, the page's own timer ticks instead. Both follow one rule, zvNextTick.
//
// On the page this defines zvStartTicks(interval, onTick), which the backend calls once, and
// zvTicker, which the controls' held buttons repeat on.
"use strict";

// When the next tick is due: the rule of zv::platform::TickSchedule (src/platform/tick_schedule.h),
// which every desktop loop follows. The tick due at due has run at now; the next comes one
// interval after due, or, when the loop was so late that this time has passed as well, one
// interval after now: a late tick runs once and the missed ones are dropped, never owed.
function zvNextTick(due, interval, now) {
  var next = due + interval;
  return next <= now ? now + interval : next;
}

// Calls run() at each due tick by zvNextTick, first ms from now (one interval when
// not given). run() returns false when the tick cannot run yet (the page is still busy with the
// last one): the tick then waits, and resume() runs it. stop() ends it. The page's controls
// repeat a held button on this same timer (controls.js).
function zvTicker(interval, run, first) {
  var due = performance.now() + (first === undefined ? interval : first);
  var waiting = false;
  var stopped = false;
  var timer = null;
  function wait(ms) {
    timer = setTimeout(function() {
      timer = null;
      wake();
    }, ms);
  }
  function wake() {
    if (stopped) return;
    var now = performance.now();
    if (now < due) {
      wait(due - now);  // a timer may fire early
      return;
    }
    if (!run()) {
      waiting = true;
      return;
    }
    due = zvNextTick(due, interval, now);
    if (!stopped) wait(Math.max(0, due - performance.now()));
  }
  wait(due - performance.now());
  return {
    resume: function() {
      if (!waiting) return;
      waiting = false;
      wake();
    },
    stop: function() {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
    }
  };
}

if (typeof document === "undefined") {
  // The worker: the first message gives the interval; it then posts one tick at a time and
  // waits for the page's answer (0) that the tick is done.
  var ticker = null;
  var busy = false;
  self.onmessage = function(e) {
    if (e.data > 0) {
      if (!ticker) {
        ticker = zvTicker(e.data, function() {
          if (busy) return false;
          busy = true;
          postMessage(0);
          return true;
        });
      }
      return;
    }
    busy = false;
    ticker.resume();
  };
} else {
  var zvStartTicks = (function(script) {
    function workerAddress() {
      if (script.src) return script.src;
      return URL.createObjectURL(new Blob([script.textContent], {type: "text/javascript"}));
    }
    // Runs onTick every interval ms for as long as the page is open. A tick whose onTick
    // throws is the last: the game has stopped.
    return function(interval, onTick) {
      var worker = null;
      var pageTimer = null;
      function fallBack() {
        if (worker) worker.terminate();
        worker = null;
        if (!pageTimer) {
          pageTimer = zvTicker(interval, function() {
            onTick();
            return true;
          });
        }
      }
      try {
        var address = workerAddress();
        worker = new Worker(address);
        worker.onmessage = function() {
          onTick();
          worker.postMessage(0);
        };
        // Blocked by a security policy, or its file missing: the page's timer takes over.
        worker.onerror = function(e) {
          e.preventDefault();
          fallBack();
        };
        worker.postMessage(interval);
      } catch (e) {
        fallBack();
      }
    };
  })(document.currentScript);
}

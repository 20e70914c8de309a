// The page's on-screen controls: a button for each of the six command characters, for a player
// with a touch screen and no keyboard. Shown where the primary pointer is coarse (a phone, a
// tablet) or from the first touch on the page. A press types its character once, through the
// same call as a typed key; held, it repeats as a held key does; each finger is its own press,
// so one can walk while another jumps. The buttons never take the focus from the keys' field,
// so a keyboard (and a phone's own soft keyboard) goes on working beside them.
//
// On the page this defines zvControls(type), which the backend calls once with the function that
// gives the game one character code.
"use strict";

// A held button repeats after REPEAT_DELAY_MS, then REPEAT_PER_S times a second: the usual
// desktop keyboard defaults (Windows and GNOME), long enough that a tap never repeats by
// accident, and a held walk reaches top speed as a held key does.
var REPEAT_DELAY_MS = 500;
var REPEAT_PER_S = 30;

function zvControls(type) {
  var box = document.getElementById("zv-controls");
  if (!box) return;
  var buttons = box.querySelectorAll("button[data-key]");
  function show() {
    box.hidden = false;
  }
  var coarse = matchMedia("(pointer: coarse)");
  if (coarse.matches) show();
  coarse.addEventListener("change", function() {
    if (coarse.matches) show();
  });
  window.addEventListener("touchstart", show, {passive: true, capture: true});
  window.addEventListener("pointerdown", function(e) {
    if (e.pointerType === "touch" || e.pointerType === "pen") show();
  }, true);

  // The presses held now, by pointer: the button and its repeat.
  var held = {};
  function release(e) {
    var press = held[e.pointerId];
    if (!press) return;
    delete held[e.pointerId];
    press.repeat.stop();
    var still = false;
    for (var id in held) still = still || held[id].button === press.button;
    if (!still) press.button.classList.remove("zv-down");
  }
  Array.prototype.forEach.call(buttons, function(button) {
    var code = button.getAttribute("data-key").charCodeAt(0);
    button.addEventListener("pointerdown", function(e) {
      // No focus, selection or text drag from the press: the keys' field keeps the keyboard.
      e.preventDefault();
      if (held[e.pointerId]) return;
      if (button.setPointerCapture) {
        try {
          button.setPointerCapture(e.pointerId);
        } catch (err) {
          // A pointer the browser no longer knows: it ends with its own pointerup.
        }
      }
      button.classList.add("zv-down");
      type(code);
      held[e.pointerId] = {
        button: button,
        repeat: zvTicker(1000 / REPEAT_PER_S, function() {
          type(code);
          return true;
        }, REPEAT_DELAY_MS)
      };
    });
    ["pointerup", "pointercancel", "lostpointercapture"].forEach(function(kind) {
      button.addEventListener(kind, release);
    });
    // A button pressed without a pointer (a screen reader, Enter or space on it): one character.
    // A click a pointer made has typed already, at its pointerdown.
    button.addEventListener("click", function(e) {
      if (e.detail === 0) type(code);
    });
  });
  // Touches on the controls make no mouse events, click, scroll, double-tap zoom or callout.
  box.addEventListener("touchstart", function(e) { e.preventDefault(); }, {passive: false});
  box.addEventListener("contextmenu", function(e) { e.preventDefault(); });
  box.addEventListener("selectstart", function(e) { e.preventDefault(); });
  // A page put away lets every button go: its pointerup may never come.
  document.addEventListener("visibilitychange", function() {
    if (document.visibilityState !== "hidden") return;
    for (var id in held) release({pointerId: id});
  });
}

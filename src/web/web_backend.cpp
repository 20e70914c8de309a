// Browser backend: the game on a web page. The client area is a canvas of the same size, each
// of its pixels shown as an s x s block of device pixels (the desktops' rule, fitted to the
// screen); typed characters come from the page's keypress events, from what an input method
// commits into a hidden text field and from the on-screen buttons (controls.js); the 90 ms tick
// comes from the page's tick source (tick.js); everything runs on the page's one event loop, one
// event at a time. Our own JavaScript, in EM_JS blocks below and in the page's scripts, is the
// whole glue.
//
// LIMITATIONS: browsers throttle the timers of hidden tabs (a page timer gets about one wake-up
//   a second), so the tick comes from a worker's timer, which they leave alone; where no worker
//   can start (a policy that forbids it), a hidden page ticks slowly. A page the browser freezes
//   or discards (a tab put to sleep) runs nothing until it is shown again. The page is the
//   window: no screen position, border, title bar buttons or close event; the tab shows the
//   caption and the favicon. Keys reach the game only while the page has the focus; an input
//   method's candidate window opens at the view's top-left corner, where the field sits. A
//   pinch zoom scales the page as the browser draws it: blocks are exact at the page's own zoom.
// DEPENDENCIES: a browser with WebAssembly, the canvas 2D context and workers; the page's
//   scripts page.js (loading, the error line), tick.js (zvStartTicks) and controls.js
//   (zvControls, where the page has it); built by Debian's emscripten (3.1.6), no emscripten
//   ports.
#include "web/web_backend.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zv::web {
namespace {

// What the page's callbacks reach through the pointer the JavaScript side holds.
struct Page {
  platform::Host* host;
  int width;
  int height;
  // The canvas's persistent ImageData looks straight at these RGBA bytes in the wasm memory.
  std::vector<std::uint8_t> rgba;
};

// clang-format off
// Opens the page: caption, canvas, keys and tick. The tick source posts one tick at a time and
// waits for the page to finish it: a tick that comes due meanwhile waits, later ones are dropped.
EM_JS(void, zv_page_open, (Page* page, const char* caption, int width, int height,
                           std::uint8_t* rgba, int tickMs), {
  document.title = UTF8ToString(caption);
  var canvas = document.getElementById("zv-canvas");
  if (!canvas) {
    canvas = document.createElement("canvas");
    document.body.appendChild(canvas);
  }
  canvas.width = width;
  canvas.height = height;
  // Each game pixel an exact s x s block of device pixels: s is the desktops' rule (the pixel
  // ratio rounded, halves up, at least 1), lowered while 493s x 390s device pixels do not fit the
  // visual viewport; the canvas keeps its pixels and the browser scales it by s, never smoothed.
  // Set here, not by the stylesheet, so that it holds on a page whose stylesheet did not load.
  canvas.style.imageRendering = "pixelated";
  canvas.style.display = "block";
  var ratio = null;
  var view = window.visualViewport;
  var fit = function() {
    var dpr = window.devicePixelRatio || 1;
    // The visual viewport in device pixels at the page's own zoom: a pinch zoom changes nothing.
    var room = view ? [view.width * view.scale, view.height * view.scale]
                    : [document.documentElement.clientWidth, innerHeight];
    var s = Math.max(1, Math.floor(dpr + 0.5));
    while (s > 1 && (width * s > room[0] * dpr || height * s > room[1] * dpr)) s--;
    // Layout keeps sizes in 1/64 of a CSS pixel (Chromium; Firefox 1/60) and would round
    // 493s/dpr down by a sliver, which painting snaps to one device pixel less: the size is
    // rounded up to the next 1/64 instead, which every engine paints as exactly 493s.
    var css = function(n) { return Math.ceil(n * s / dpr * 64) / 64 + "px"; };
    canvas.style.width = css(width);
    canvas.style.height = css(height);
    // A move to a screen of another pixel ratio, or a zoom, need not resize the window: watch it.
    if (ratio) ratio.removeEventListener("change", fit);
    ratio = matchMedia("(resolution: " + dpr + "dppx)");
    ratio.addEventListener("change", fit);
  };
  fit();
  window.addEventListener("resize", fit);
  if (view) view.addEventListener("resize", fit);

  // A call into the game that throws (a trap, an abort) stops the game: no more keys or ticks.
  var stopped = false;
  var enter = function(f) {
    if (stopped) return;
    try {
      f();
    } catch (e) {
      stopped = true;
      throw e;
    }
  };

  var ctx = canvas.getContext("2d", {alpha: false});
  var image = null;
  var first = true;
  Module.zvPresent = function(x, y, w, h) {
    // The view is made again should the wasm memory ever be replaced.
    if (!image || image.data.buffer !== HEAPU8.buffer) {
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4),
                            width, height);
    }
    ctx.putImageData(image, 0, 0, x, y, w, h);
    if (first && typeof zvPage === "object") zvPage.started();
    first = false;
  };

  // A character beyond 16 bits comes as a surrogate code: no key.
  var type = function(code) {
    if (!code || code > 0xFFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
    enter(function() { _zv_web_key(page, code); });
  };
  // The six command characters have no default action on the page (space would scroll it).
  var commands = "64 g2e";
  // The characters the keypresses of the key being handled typed: its default action inserts
  // them into the field (and one keypress may insert more: a dead key and a key it does not
  // combine with give "^6" and one keypress of "^"), which must type only what they did not.
  var pressed = "";
  window.addEventListener("keydown", function() { pressed = ""; });
  window.addEventListener("keyup", function() { pressed = ""; });
  window.addEventListener("keypress", function(e) {
    var code = e.charCode;
    if (code) pressed += String.fromCodePoint(code);
    if (code && commands.indexOf(String.fromCharCode(code)) >= 0) e.preventDefault();
    type(code);
  });
  // The field that has the focus, so that an input method can compose into it: the text it
  // commits (compositionend), or inserts beyond what keypresses typed (beforeinput), is typed
  // character by character. It stays empty and out of sight.
  var field = document.createElement("input");
  field.id = "zv-keys";
  field.type = "text";
  field.autocomplete = "off";
  field.spellcheck = false;
  field.setAttribute("autocapitalize", "off");
  field.setAttribute("aria-label", "Keys for the game");
  var look = field.style;
  look.position = "fixed";
  look.left = "0";
  look.top = "0";
  look.width = "1px";
  look.height = "1px";
  look.padding = "0";
  look.border = "0";
  look.opacity = "0";
  look.pointerEvents = "none";
  document.body.appendChild(field);
  var typeText = function(text) {
    for (var i = 0; i < text.length; i++) type(text.charCodeAt(i));
  };
  field.addEventListener("beforeinput", function(e) {
    if (e.inputType !== "insertText" || e.isComposing || !e.data) return;
    var text = e.data;
    // What the keypresses typed already is the start of the text; the rest is new.
    var typed = 0;
    while (typed < text.length && typed < pressed.length && text[typed] === pressed[typed]) typed++;
    pressed = pressed.slice(typed);
    typeText(text.slice(typed));
  });
  // WebKit's last input event of a composition comes while it is still composing, before
  // compositionend: the field is emptied there too.
  field.addEventListener("compositionend", function(e) {
    typeText(e.data || "");
    field.value = "";
  });
  field.addEventListener("input", function(e) {
    if (!e.isComposing) field.value = "";
  });
  var focus = function() { field.focus({preventScroll: true}); };
  canvas.addEventListener("mousedown", function(e) {
    e.preventDefault();
    focus();
  });
  focus();
  // The on-screen buttons type through the same call as a key (controls.js).
  if (typeof zvControls === "function") zvControls(type);

  zvStartTicks(tickMs, function() {
    enter(function() { _zv_web_tick(page); });
  });
});

EM_JS(void, zv_page_present, (int x, int y, int w, int h), {
  Module.zvPresent(x, y, w, h);
});

// The page's own error line (page.js), or the console where the page has none.
EM_JS(void, zv_page_error, (const char* message), {
  var text = UTF8ToString(message);
  console.error("zozu-velko: " + text);
  if (typeof zvPage === "object") zvPage.fail(text);
});
// clang-format on

// Copies the areas the last handler redrew into the RGBA bytes and puts them on the canvas.
void present(Page& page) {
  const Framebuffer& fb = page.host->frame();
  for (const Rect& area : page.host->takeChangedAreas()) {
    const Rect r = intersect(area, Rect{0, 0, page.width, page.height});
    if (r.empty()) continue;
    for (std::int64_t y = r.y; y < r.bottom(); ++y) {
      const Rgb* src = fb.row(static_cast<int>(y)) + r.x;
      std::uint8_t* dst = page.rgba.data() + (y * page.width + r.x) * 4;
      for (std::int64_t i = 0; i < r.w; ++i, ++src, dst += 4) {
        dst[0] = src->r;
        dst[1] = src->g;
        dst[2] = src->b;
      }
    }
    zv_page_present(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                    static_cast<int>(r.h));
  }
}

}  // namespace

void runPage(const platform::WindowConfig& config, platform::Host& host) {
  // Lives as long as the page: the page's callbacks hold its address.
  auto* page = new Page{
      &host, config.width, config.height,
      std::vector<std::uint8_t>(static_cast<std::size_t>(config.width) * config.height * 4, 255)};
  const Framebuffer& fb = host.frame();
  if (fb.width() != config.width || fb.height() != config.height)
    host.onResize(config.width, config.height);
  const std::string caption(config.caption);
  zv_page_open(page, caption.c_str(), config.width, config.height, page->rgba.data(),
               config.tickIntervalMs);
  present(*page);
}

void reportError(const std::string& message) {
  zv_page_error(message.c_str());
}

}  // namespace zv::web

// The page's events, translated into Host calls; each handler's repaint goes out before it
// returns to the page's event loop.
extern "C" {
EMSCRIPTEN_KEEPALIVE void zv_web_key(zv::web::Page* page, int code) {
  page->host->onCharacter(static_cast<std::uint16_t>(code));
  zv::web::present(*page);
}
EMSCRIPTEN_KEEPALIVE void zv_web_tick(zv::web::Page* page) {
  page->host->onTick();
  zv::web::present(*page);
}
}

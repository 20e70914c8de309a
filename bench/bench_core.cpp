// Micro-benchmarks of the core: the two handlers, the full render, the repaint after an event,
// and presenting at a whole scale.
//
// Every figure is per call of what the game does once per event: one OnKeyPress, one OnTick,
// one full frame, or one event's "snapshot, run the handler, redraw the changed areas" as
// GameSession does it. The repaint benchmarks also count the pixels they redraw, to compare
// with the 493 x 390 full frame. The scaled benchmarks write a frame's or a tick's areas as
// s x s blocks, as a backend presents them at s = 1, 2, 3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "draw/framebuffer.h"
#include "draw/live_frame.h"
#include "draw/render.h"
#include "draw/scaled_xrgb.h"
#include "game/form1.h"
#include "pictures/pictures.h"
#include "x11/pixel_format.h"

namespace {

using zv::Form1;
using zv::Framebuffer;
using zv::Rect;

constexpr double kFramePixels = double{Form1::ClientWidth} * Form1::ClientHeight;

// The decoded built-in pictures and a renderer over them, made once and only read after.
struct Drawing {
  zv::PictureCatalogue pictures = zv::PictureCatalogue::fromEmbeddedFiles();
  zv::Renderer renderer{pictures};
};
const Drawing& drawing() {
  static const Drawing d;
  return d;
}

// The kinds of moment the handlers run in.
enum class Moment {
  AtRest,    // the start scene: standing, both speeds 0
  Walking,   // walking right at 5 px per tick, strides alternating
  TopSpeed,  // walking at top speed, 21 px per tick: the speed ring shows around the character
  Gliding,   // the ball picture gliding up or down from a stand
};

void press(Form1& form, std::string_view keys) {
  for (char c : keys) form.OnKeyPress(static_cast<std::uint16_t>(c));
}

// A scene in the middle of `moment`, reached through the handlers as a player would.
Form1 sceneAt(Moment moment) {
  Form1 form;
  switch (moment) {
    case Moment::AtRest:
      break;
    case Moment::Walking:
      press(form, "66666");
      form.OnTick();
      break;
    case Moment::TopSpeed:
      press(form, "666666666666666666666");
      form.OnTick();
      break;
    case Moment::Gliding:
      press(form, " ");
      form.OnTick();
      break;
  }
  return form;
}

// Keeps `form` in its moment before the next tick, as the keys typed between ticks would: the
// speed a tick takes away is given back, a finished glide is followed by one the other way, and
// a walker leaving the window's right side comes back at its left, so that every tick still
// moves the character on screen.
void sustain(Form1& form, Moment moment) {
  switch (moment) {
    case Moment::AtRest:
      break;
    case Moment::Walking:
      form.xSpeed = 5;
      break;
    case Moment::TopSpeed:
      form.xSpeed = 21;
      break;
    case Moment::Gliding:
      // A glide covers 36 px: from the start height up, then back down to it.
      if (form.ySpeed == 0) form.ySpeed = form.U().Top > 200 ? 8 : -8;
      break;
  }
  if (form.U().Left > Form1::ClientWidth - 60) form.U().Left = 40;
}

// One event as the game runs it (snapshot, handler, changedAreas, draw of each area), returning
// the pixels it redrew.
class Screen {
 public:
  explicit Screen(Form1 form) : live_(drawing().renderer, std::move(form)) {
    live_.takeChangedAreas();
  }
  std::uint64_t key(std::uint16_t code) {
    live_.key(code);
    return drawnPixels();
  }
  std::uint64_t tick() {
    live_.tick();
    return drawnPixels();
  }
  // Keeps the scene in its moment; what that moves is repainted and counted like a handler's.
  std::uint64_t sustain(Moment moment) {
    live_.apply([moment](Form1& form) { ::sustain(form, moment); });
    return drawnPixels();
  }
  const Framebuffer& frame() const { return live_.frame(); }

 private:
  std::uint64_t drawnPixels() {
    std::uint64_t pixels = 0;
    for (const Rect& area : live_.takeChangedAreas())
      pixels += static_cast<std::uint64_t>(area.w * area.h);
    return pixels;
  }
  zv::LiveFrame live_;
};

void reportRepaint(benchmark::State& state, std::uint64_t pixels, double events) {
  state.counters["px_per_event"] = static_cast<double>(pixels) / events;
  state.counters["pct_of_frame"] = 100.0 * static_cast<double>(pixels) / events / kFramePixels;
}

// --- The handlers alone --------------------------------------------------------------------

// One OnKeyPress per iteration; the keys of `keys` take turns.
void BM_OnKeyPress(benchmark::State& state, Moment moment, std::string_view keys) {
  Form1 form = sceneAt(moment);
  std::size_t next = 0;
  for (auto _ : state) {
    form.OnKeyPress(static_cast<std::uint16_t>(keys[next]));
    next = next + 1 == keys.size() ? 0 : next + 1;
    benchmark::DoNotOptimize(form);
  }
}
// Typing "6" and "4" in turn while walking only changes the speed.
BENCHMARK_CAPTURE(BM_OnKeyPress, walking_6_4, Moment::Walking, std::string_view("64"));
// Holding the space bar during a glide: the ball picture and the glide start again each time.
BENCHMARK_CAPTURE(BM_OnKeyPress, gliding_space, Moment::Gliding, std::string_view(" "));
// Curl up and stand in the stance in turn: each key shows another pose.
BENCHMARK_CAPTURE(BM_OnKeyPress, at_rest_2_e, Moment::AtRest, std::string_view("2e"));
// A key that is no command.
BENCHMARK_CAPTURE(BM_OnKeyPress, at_rest_ignored, Moment::AtRest, std::string_view("x"));

// One OnTick per iteration, the scene kept in its moment between ticks.
void BM_OnTick(benchmark::State& state, Moment moment) {
  Form1 form = sceneAt(moment);
  for (auto _ : state) {
    sustain(form, moment);
    form.OnTick();
    benchmark::DoNotOptimize(form);
  }
}
BENCHMARK_CAPTURE(BM_OnTick, walking, Moment::Walking);
BENCHMARK_CAPTURE(BM_OnTick, top_speed_ring, Moment::TopSpeed);
BENCHMARK_CAPTURE(BM_OnTick, gliding, Moment::Gliding);
BENCHMARK_CAPTURE(BM_OnTick, at_rest, Moment::AtRest);

// --- Drawing -------------------------------------------------------------------------------

// The whole 493 x 390 client area drawn from scratch, as at start and after a resize.
void BM_DrawAll(benchmark::State& state, Moment moment) {
  const Form1 form = sceneAt(moment);
  Framebuffer fb(Form1::ClientWidth, Form1::ClientHeight);
  for (auto _ : state) {
    drawing().renderer.drawAll(form, fb);
    benchmark::DoNotOptimize(fb.pixels().data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFramePixels));
  state.counters["px_per_frame"] = kFramePixels;
}
BENCHMARK_CAPTURE(BM_DrawAll, start_scene, Moment::AtRest);
BENCHMARK_CAPTURE(BM_DrawAll, top_speed_ring, Moment::TopSpeed);

// One tick as the game runs it: snapshot, OnTick, changedAreas, draw of each area.
void BM_TickRepaint(benchmark::State& state, Moment moment) {
  Screen screen(sceneAt(moment));
  std::uint64_t pixels = 0;
  for (auto _ : state) {
    pixels += screen.sustain(moment);
    pixels += screen.tick();
    benchmark::DoNotOptimize(screen.frame().pixels().data());
    benchmark::ClobberMemory();
  }
  reportRepaint(state, pixels, static_cast<double>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_TickRepaint, walking, Moment::Walking);
BENCHMARK_CAPTURE(BM_TickRepaint, top_speed_ring, Moment::TopSpeed);
BENCHMARK_CAPTURE(BM_TickRepaint, gliding, Moment::Gliding);
BENCHMARK_CAPTURE(BM_TickRepaint, at_rest, Moment::AtRest);

// One key press as the game runs it: snapshot, OnKeyPress, changedAreas, draw of each area.
void BM_KeyRepaint(benchmark::State& state, Moment moment, std::string_view keys) {
  Screen screen(sceneAt(moment));
  std::size_t next = 0;
  std::uint64_t pixels = 0;
  for (auto _ : state) {
    pixels += screen.key(static_cast<std::uint16_t>(keys[next]));
    next = next + 1 == keys.size() ? 0 : next + 1;
    benchmark::DoNotOptimize(screen.frame().pixels().data());
    benchmark::ClobberMemory();
  }
  reportRepaint(state, pixels, static_cast<double>(state.iterations()));
}
// While walking the keys change the speed only: nothing to redraw.
BENCHMARK_CAPTURE(BM_KeyRepaint, walking_6_4, Moment::Walking, std::string_view("64"));
// Every key shows another picture.
BENCHMARK_CAPTURE(BM_KeyRepaint, at_rest_2_e, Moment::AtRest, std::string_view("2e"));

// A short game from the start scene: a walk, a glide up and down, a run at top speed with the
// ring, then a stop. Each character is one key press, each '.' one tick (90 ms of play).
constexpr std::string_view kPlay =
    "...6666.6.6.6.6.6.6.6.6.e. ........g........"
    "666666666666666666666.6.6.6.6.6.6.6.6.6.6.6.6.e......";

// Pixels the ticks of kPlay redraw, against the full frame a whole-window redraw would cost
// every tick. The time is for the whole game from the start frame; the counters are per tick
// (the key presses' own repaints are counted apart).
void BM_RepaintedPixelsPerTick(benchmark::State& state) {
  std::uint64_t tickPixels = 0;
  std::uint64_t keyPixels = 0;
  std::uint64_t largestTick = 0;
  std::uint64_t ticks = 0;
  std::uint64_t keys = 0;
  for (auto _ : state) {
    Screen screen{Form1{}};
    tickPixels = keyPixels = largestTick = ticks = keys = 0;
    for (char c : kPlay) {
      if (c == '.') {
        const std::uint64_t pixels = screen.tick();
        tickPixels += pixels;
        largestTick = std::max(largestTick, pixels);
        ++ticks;
      } else {
        keyPixels += screen.key(static_cast<std::uint16_t>(c));
        ++keys;
      }
    }
    benchmark::DoNotOptimize(screen.frame().pixels().data());
  }
  const auto perTick = static_cast<double>(tickPixels) / static_cast<double>(ticks);
  state.counters["ticks"] = static_cast<double>(ticks);
  state.counters["px_per_tick"] = perTick;
  state.counters["max_px_tick"] = static_cast<double>(largestTick);
  state.counters["px_per_key"] = static_cast<double>(keyPixels) / static_cast<double>(keys);
  state.counters["full_frame_px"] = kFramePixels;
  state.counters["pct_of_frame"] = 100.0 * perTick / kFramePixels;
}
BENCHMARK(BM_RepaintedPixelsPerTick);

// --- Presenting at a whole scale ----------------------------------------------------------

// What a backend presents: the whole frame (at start, after a change of scale) or the areas a
// walking tick changes (the character's old and new place, as the repaint finds them).
enum class Presented { Frame, Tick };

std::vector<Rect> presentedAreas(Presented what, const Framebuffer& frame) {
  if (what == Presented::Frame) return {frame.bounds()};
  zv::LiveFrame live(drawing().renderer, sceneAt(Moment::Walking));
  live.takeChangedAreas();
  live.tick();
  return live.takeChangedAreas();
}

void reportScaled(benchmark::State& state, const std::vector<Rect>& areas, int scale) {
  std::int64_t gamePixels = 0;
  for (const Rect& a : areas) gamePixels += a.w * a.h;
  const double devicePixels = static_cast<double>(gamePixels) * scale * scale;
  state.counters["scale"] = scale;
  state.counters["device_px"] = devicePixels;
  state.counters["ns_per_device_px"] =
      benchmark::Counter(devicePixels * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The XRGB blocks of the Wayland buffer and the Windows DIB.
void BM_ScaledXrgb(benchmark::State& state, Presented what) {
  const int scale = static_cast<int>(state.range(0));
  Framebuffer frame(Form1::ClientWidth, Form1::ClientHeight);
  drawing().renderer.drawAll(sceneAt(Moment::Walking), frame);
  const std::vector<Rect> areas = presentedAreas(what, frame);
  const int w = frame.width() * scale;
  const int h = frame.height() * scale;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  const zv::XrgbImage image{pixels.data(), w, h, static_cast<std::size_t>(w) * 4};
  for (auto _ : state) {
    for (const Rect& a : areas) zv::writeScaledXrgb(frame, a, scale, image);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  reportScaled(state, areas, scale);
}
BENCHMARK_CAPTURE(BM_ScaledXrgb, frame, Presented::Frame)->DenseRange(1, 3);
BENCHMARK_CAPTURE(BM_ScaledXrgb, tick, Presented::Tick)->DenseRange(1, 3);

// The X11 converter, depth 24 in 32-bit pixels (the common visual), at s = 1, 2, 3.
void BM_X11Pixels(benchmark::State& state, Presented what) {
  const int scale = static_cast<int>(state.range(0));
  const zv::x11::PixelConverter converter({0xFF0000, 0x00FF00, 0x0000FF, 32, false});
  Framebuffer frame(Form1::ClientWidth, Form1::ClientHeight);
  drawing().renderer.drawAll(sceneAt(Moment::Walking), frame);
  const std::vector<Rect> areas = presentedAreas(what, frame);
  const int w = frame.width() * scale;
  const int h = frame.height() * scale;
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  std::vector<std::uint8_t> image(stride * static_cast<std::size_t>(h));
  for (auto _ : state) {
    for (const Rect& a : areas) converter.toPixels(frame, a, scale, image.data(), stride, w, h);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  reportScaled(state, areas, scale);
}
BENCHMARK_CAPTURE(BM_X11Pixels, frame, Presented::Frame)->DenseRange(1, 3);
BENCHMARK_CAPTURE(BM_X11Pixels, tick, Presented::Tick)->DenseRange(1, 3);

// A walking tick from the handler to the image at s = 1, both ways a backend gets there: the
// repaint into the game's frame, then its changed areas converted into a depth-24 image (the X11
// backend at 16 or 30 bits, or at s > 1 with the blocks), or the changed areas drawn straight
// into the image, the game keeping no frame (the X11 backend at depth 24, the Wayland buffers).
void BM_TickIntoImage(benchmark::State& state, bool direct) {
  const zv::x11::PixelConverter converter({0xFF0000, 0x00FF00, 0x0000FF, 32, false});
  zv::LiveFrame live(drawing().renderer, sceneAt(Moment::Walking));
  live.keepPixels(!direct);
  const int w = Form1::ClientWidth;
  const int h = Form1::ClientHeight;
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(h));
  const zv::XrgbImage image{pixels.data(), w, h, stride};
  live.takeChangedAreas();
  std::uint64_t drawn = 0;
  for (auto _ : state) {
    live.apply([](Form1& form) { sustain(form, Moment::Walking); });
    live.tick();
    for (const Rect& a : live.takeChangedAreas()) {
      if (direct)
        live.drawInto(a, image);
      else
        converter.toPixels(live.frame(), a, 1, pixels.data(), stride, w, h);
      drawn += static_cast<std::uint64_t>(a.w * a.h);
    }
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  reportRepaint(state, drawn, static_cast<double>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_TickIntoImage, frame_then_converted, false);
BENCHMARK_CAPTURE(BM_TickIntoImage, drawn_into_the_image, true);

}  // namespace

BENCHMARK_MAIN();

// Null backend: the game's event loop without a display, fed a script of timed events on a fake
// clock, recording every step it took. The unit tests prove the loop's contract with it: the
// same loop (platform::runEventLoop) the X11 and Wayland backends run.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "draw/framebuffer.h"
#include "platform/event_loop.h"
#include "platform/platform.h"

namespace zv::null {

using Clock = platform::TickSchedule::Clock;

// One event of the script, due `atMs` milliseconds after the start.
struct ScriptEvent {
  enum class Kind : std::uint8_t {
    Character,  // a typed character: `code`
    Resize,     // the client area became width x height
    Colours,    // the desktop's colour roles changed to `colours`
    Busy,       // the loop is held up for busyMs (a slow handler, the process stopped)
    Show,       // the display shows the window from now on (a window that starts hidden)
    Close,      // the window is closed; the last event of every script
  };
  std::int64_t atMs = 0;
  Kind kind = Kind::Close;
  std::uint16_t code = 0;
  int width = 0;
  int height = 0;
  DesktopColours colours;
  std::int64_t busyMs = 0;

  static ScriptEvent character(std::int64_t atMs, std::uint16_t code) {
    ScriptEvent e = at(atMs, Kind::Character);
    e.code = code;
    return e;
  }
  static ScriptEvent resize(std::int64_t atMs, int width, int height) {
    ScriptEvent e = at(atMs, Kind::Resize);
    e.width = width;
    e.height = height;
    return e;
  }
  static ScriptEvent desktopColours(std::int64_t atMs, const DesktopColours& colours) {
    ScriptEvent e = at(atMs, Kind::Colours);
    e.colours = colours;
    return e;
  }
  static ScriptEvent busy(std::int64_t atMs, std::int64_t busyMs) {
    ScriptEvent e = at(atMs, Kind::Busy);
    e.busyMs = busyMs;
    return e;
  }
  static ScriptEvent show(std::int64_t atMs) { return at(atMs, Kind::Show); }
  static ScriptEvent close(std::int64_t atMs) { return at(atMs, Kind::Close); }

 private:
  static ScriptEvent at(std::int64_t atMs, Kind kind) {
    ScriptEvent e;
    e.atMs = atMs;
    e.kind = kind;
    return e;
  }
};

// One step of the loop as the backend saw it, at `atMs` on the fake clock.
struct Step {
  enum class Kind : std::uint8_t {
    Present,    // `areas` went on screen
    Wait,       // the loop slept, for at most waitMs (platform::kNoDeadline: until an event)
    Tick,       // Host::onTick
    Character,  // Host::onCharacter(code)
    Resize,     // Host::onResize
    Colours,    // Host::onDesktopColours
    Busy,       // a Busy event held the loop up
    Show,       // the Show event was dispatched
    Close,      // the Close event was dispatched
  };
  std::int64_t atMs = 0;
  Kind kind = Kind::Present;
  std::uint16_t code = 0;
  int waitMs = 0;
  std::vector<Rect> areas;
};

// How the window starts.
enum class Start : std::uint8_t {
  Shown,   // on screen at once, the timer running from the start (as on X11)
  Hidden,  // shown only from the script's Show on, the timer starting with the first frame
           // shown then (as a Wayland window waits for the compositor's first configure)
};

class NullBackend {
 public:
  // Throws std::invalid_argument unless the events are in time order, none is due before 0,
  // the one Close is the last, and a Show comes at most once, only in a window that starts
  // hidden.
  explicit NullBackend(std::vector<ScriptEvent> script, Start start = Start::Shown);

  // Opens the window `config` describes (its client area becomes the screen), runs the game
  // loop (platform::runEventLoop) at its tick interval over the whole script, recording each
  // step, and returns the loop's exit code: 0 after the close. Like every backend, it reads the
  // config once, at start.
  int run(platform::Host& host, const platform::WindowConfig& config);

  // Every step so far, in order.
  const std::vector<Step>& steps() const { return steps_; }
  // What the window shows: each presented area copied from the frame, as a display would.
  const Framebuffer& screen() const { return screen_; }

  // The operations of platform::LoopBackend, which run() hands to the loop.
  Clock::time_point now() const { return Clock::time_point{} + std::chrono::milliseconds(nowMs_); }
  void present(const Framebuffer& frame, const std::vector<Rect>& areas);
  std::optional<int> exitCode() const { return exitCode_; }
  bool timerStarted() const { return timerStarted_; }
  bool pending() const;
  void wait(int timeoutMs);
  void dispatch(platform::Host& host);

 private:
  // Forwards the loop's Host calls to the game and records them, ticks included.
  class RecordingHost;

  // Records a step at the current time.
  void record(Step::Kind kind, std::uint16_t code = 0, int waitMs = 0,
              std::vector<Rect> areas = {});

  std::vector<ScriptEvent> script_;
  std::size_t next_ = 0;  // the first event not dispatched yet
  std::int64_t nowMs_ = 0;
  std::optional<int> exitCode_;
  bool shown_;              // the window is on screen
  bool timerStarted_;       // a frame has been on screen since it was shown
  std::vector<Rect> held_;  // presented while the window was hidden, for its first frame
  Framebuffer screen_{0, 0};
  std::vector<Step> steps_;
};

}  // namespace zv::null

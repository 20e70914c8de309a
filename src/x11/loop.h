// The X11 backend's side of the game's event loop: the operations platform::runEventLoop takes
// in its order of steps, and the one place X events become Host calls.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <vector>

#include "desktop/close_signals.h"
#include "platform/platform.h"
#include "x11/display.h"
#include "x11/frame_image.h"
#include "x11/managed_window.h"
#include "x11/scale_sources.h"
#include "x11/server_keyboard.h"

namespace zv::x11 {

// Who calls it: runWindow, once the window is mapped; run() returns when the loop ends. Every
// part it is given outlives it.
class Loop {
 public:
  using Clock = std::chrono::steady_clock;

  Loop(const Connection& connection, const desktop::CloseSignals& signals, platform::Host& host,
       FrameImage& image, ManagedWindow& window, ScaleSources& scaleSources,
       std::chrono::milliseconds tickInterval)
      : c_(connection),
        signals_(signals),
        host_(host),
        image_(image),
        window_(window),
        scaleSources_(scaleSources),
        tickInterval_(tickInterval),
        keyboard_(connection.display()) {}

  // Runs the game (platform::runEventLoop, with the operations below) until the window is
  // closed or a fatal error ends it, and returns the exit code.
  int run();

  // ---- the operations of platform::LoopBackend ----------------------------------------------

  Clock::time_point now() const { return Clock::now(); }
  // What the last handler changed goes out, drawn or converted into the image, sent and flushed.
  // Once the first frame is out (here or at the first Expose), the keyboard is set up.
  void present(const Framebuffer& frame, const std::vector<Rect>& areas);
  std::optional<int> exitCode() const {
    return exitCode_ >= 0 ? std::optional<int>(exitCode_) : std::nullopt;
  }
  // The timer runs from the start: the window is mapped at once, and its first Expose shows the
  // start frame.
  bool timerStarted() const { return true; }
  // An event in Xlib's queue. Requests a handler made without presenting (a ping's answer, a
  // move) go out first, only then: each flush also tries a read, one more system call, which
  // may bring events.
  bool pending();
  // Sleeps in poll() on the X connection and the signalfd. A signal (SIGINT, SIGTERM or SIGHUP)
  // is a close; what arrived on the connection is read into Xlib's queue, and a broken
  // connection ends the process in the connection's error handler.
  void wait(int timeoutMs);
  // The next X event, to handle() (whose Host is the one the loop runs).
  void dispatch(platform::Host& host);

 private:
  void handle(XEvent& ev);
  void rescale(int scale);
  void resize(int width, int height);
  std::vector<Rect> update(const std::vector<Rect>& areas);
  void send(const std::vector<Rect>& areas);
  void flush();

  const Connection& c_;
  const desktop::CloseSignals& signals_;
  platform::Host& host_;
  FrameImage& image_;
  ManagedWindow& window_;
  ScaleSources& scaleSources_;
  std::chrono::milliseconds tickInterval_;
  ServerKeyboard keyboard_;
  unsigned long flushedUpTo_ = 0;  // the next request's number at the last flush
  int exitCode_ = -1;
};

}  // namespace zv::x11

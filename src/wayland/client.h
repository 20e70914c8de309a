// The Wayland backend's client: the parts it owns (connection and globals, outputs, window,
// keyboard, buffers) and its side of the game's event loop. The start is in
// wayland_backend.cpp, the loop's operations and the layout at each scale in loop.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/close_signals.h"
#include "platform/platform.h"
#include "wayland/events.h"
#include "wayland/globals.h"
#include "wayland/seat.h"
#include "wayland/shm_buffers.h"
#include "wayland/toplevel.h"

namespace zv::wayland {

// Who calls it: runWindow, which makes one and runs it. Every listener's event reaches it
// through handle(), the one place Wayland events become Host calls.
class Client final : public EventSink {
 public:
  using Clock = std::chrono::steady_clock;

  Client(const platform::WindowConfig& config, platform::Host& host)
      : config_(config), host_(host), w_(*this, out_, Size{config.width, config.height}) {}

  // Connects, makes the window and runs the game until it is closed. Returns
  // platform::kNoDisplay when no compositor answers, else the exit code.
  int run();

  // ---- the operations of platform::LoopBackend ----------------------------------------------

  Clock::time_point now() const { return Clock::now(); }
  // Shows what changed, once the window is configured and a buffer is free; commits what a
  // configure asked for as well. Until the first configure the changes add up in the buffers.
  void present(const Framebuffer& frame, const std::vector<Rect>& areas);
  std::optional<int> exitCode() const {
    return exitCode_ >= 0 ? std::optional<int>(exitCode_) : std::nullopt;
  }
  // The game's timer starts with the first frame the player can see.
  bool timerStarted() const { return firstFrameShown_; }
  // A repeat of the held key that is due (KeyRepeat, on TickSchedule's rule), or events already
  // read. Otherwise the loop sleeps next: the read of the socket begins here
  // (wl_display_prepare_read fails while events are queued), and wait() ends it.
  bool pending();
  // Sends the requests made so far and sleeps in poll() on the socket and the signalfd, never
  // past the next key repeat either; reads what arrived (a hang-up with nothing left to read
  // fails there, EPIPE) or cancels the read. A signal (SIGINT, SIGTERM or SIGHUP) is a close.
  void wait(int timeoutMs);
  // A due key repeat, else every event read so far (libwayland dispatches its queue whole: keys
  // read together are handled together, and presented together after them).
  void dispatch(platform::Host& host);

  // The one place Wayland events become Host calls.
  void handle(const Event& e) override;

 private:
  // How the frame is shown on a surface of a given logical size.
  struct Layout {
    bool fractional;  // a buffer of the surface's device pixels, shown 1:1 through the viewport
    int scale;        // device pixels per game pixel
    Size frame;       // game pixels
    Size buffer;      // buffer pixels
  };

  bool setUp();
  bool makeBuffers(int width, int height, int scale, int bufferWidth, int bufferHeight);
  Layout layoutFor(Size surface) const;
  Size ownSize() const;
  void rescale();
  void relayout();
  void configure(int width, int height);

  const platform::WindowConfig& config_;
  platform::Host& host_;
  // Released in reverse order: the buffers first, the connection last.
  std::optional<desktop::CloseSignals> signals_;
  Globals g_;
  Outputs out_{*this};
  Toplevel w_;
  Seat in_{*this};
  std::unique_ptr<ShmBuffers> buffers_;
  bool configured_ = false;
  bool commitWanted_ = false;
  bool firstFrameShown_ = false;  // committed since the first configure: the timer runs
  bool reading_ = false;          // between wl_display_prepare_read and the read's end
  int preferred120_ = 0;          // wp_fractional_scale_v1.preferred_scale; 0 until one comes
  int fractional120_ = 0;         // the fractional scale laid out at; 0: a whole buffer scale
  int sentBufferScale_ = 1;       // the last wl_surface.set_buffer_scale
  bool shownFractional_ = false;  // the viewport's destination is set
  int exitCode_ = -1;
};

}  // namespace zv::wayland

// The order of steps of the game's event loop, written once: present, close, tick, wait,
// dispatch. Every backend that runs its own loop runs this one: the X11 backend (x11/, a poll()
// on the X connection), the Wayland backend (wayland/, a poll() on the compositor's socket) and
// the null backend (null/, a fake clock), on which the unit tests prove the contract below. Each
// supplies the operations of LoopBackend. The Win32 and browser backends have none of their own:
// the system's message loop and the page's timer call the Host there.
#pragma once

#include <chrono>
#include <concepts>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/tick_schedule.h"

namespace zv::platform {

// A wait with no deadline: the game's timer has not started (poll()'s -1).
inline constexpr int kNoDeadline = -1;

// What a backend gives the loop. Every operation runs on the one user-interface thread.
template <typename B>
concept LoopBackend = requires(B& backend, const B& constBackend, Host& host,
                               const Framebuffer& frame, const std::vector<Rect>& areas,
                               int timeoutMs) {
  // The time now, on the clock the tick schedule counts on.
  { backend.now() } -> std::same_as<TickSchedule::Clock::time_point>;
  // Puts these areas of the frame on screen (none: nothing changed). A window the display does
  // not show yet keeps them for its first frame.
  backend.present(frame, areas);
  // Set once the loop must end: 0 when the window was closed, non-zero on a fatal error.
  { constBackend.exitCode() } -> std::same_as<std::optional<int>>;
  // True once the game's timer runs: from the start, or where the display shows the window only
  // when it is ready for it (Wayland's first configure), from the first frame shown. The first
  // tick comes one interval after the loop first sees it true.
  { constBackend.timerStarted() } -> std::same_as<bool>;
  // True when an event can be dispatched without waiting (one the backend makes itself, such as
  // a key repeat that is due, counts). When it is false the loop calls wait() next, before
  // anything else, so a backend may begin a read of its connection here that wait() ends.
  { backend.pending() } -> std::same_as<bool>;
  // Sleeps until an event is pending or timeoutMs (at least 1, or kNoDeadline) have passed,
  // whichever is first.
  backend.wait(timeoutMs);
  // Turns the pending event into Host calls: the one place the backend's events reach the game.
  // One event, or where the display library hands over what it read only as a whole (libwayland
  // dispatches its queue), all that was read together.
  backend.dispatch(host);
};

// Runs the game until the backend sets an exit code, and returns that code. Each round:
//   1. presents what the last handler changed, before the loop waits or runs anything more;
//   2. ends when the window is closed: a close always ends after the frame before it showed;
//   3. runs the tick when it is due: one tick however late the loop is, the missed ones dropped
//      (TickSchedule), none before the backend's timer has started;
//   4. when no event is pending, waits for one, but never past the tick's deadline;
//   5. dispatches one event, whose changes step 1 of the next round presents.
// So keys that arrive between two ticks are all handled, in order, each presented before the
// next (on Wayland, the keys of one read together), and a tick never waits behind more than the
// one dispatch being handled.
template <LoopBackend Backend>
int runEventLoop(Backend& backend, Host& host, std::chrono::milliseconds tickInterval) {
  std::optional<TickSchedule> ticks;
  for (;;) {
    backend.present(host.frame(), host.takeChangedAreas());
    if (const std::optional<int> code = backend.exitCode()) return *code;
    const auto now = backend.now();
    if (!ticks && backend.timerStarted()) ticks.emplace(tickInterval, now);
    if (ticks && ticks->due(now)) {
      host.onTick();
      ticks->ran(now);
      continue;
    }
    if (!backend.pending()) {
      backend.wait(ticks ? ticks->waitMs(now) : kNoDeadline);
      continue;
    }
    backend.dispatch(host);
  }
}

}  // namespace zv::platform

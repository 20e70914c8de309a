// When a held key repeats on Wayland, where the client repeats keys itself: the compositor sends
// the rate and delay (wl_keyboard.repeat_info), the backend's loop asks this object when the
// next repeat is due. Free of Wayland types, so that the unit tests can run it on a fake clock.
//
// Who calls it: the Wayland backend, from its key, leave and repeat_info events and from its
// side of the event loop (platform::runEventLoop): a due repeat is a pending event there, and
// the loop's wait sleeps no longer than waitMs().
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/tick_schedule.h"

namespace zv::wayland {

class KeyRepeat {
 public:
  using Clock = platform::TickSchedule::Clock;

  // `rate` repeats a second after `delayMs`; a rate of 0 turns repeating off. Until the
  // compositor says otherwise: 25 a second after 600 ms, the X server's default.
  void setRate(std::int32_t rate, std::int32_t delayMs) {
    rate_ = std::max(rate, 0);
    delay_ = std::chrono::milliseconds(std::max(delayMs, 0));
    if (rate_ == 0) stop();
  }

  // `key` went down at `now`. A key that repeats (the keymap says so) repeats from now + the
  // delay on; any other key stops the repeat of the key held before, as on every desktop.
  void pressed(std::uint32_t key, bool repeats, Clock::time_point now) {
    stop();
    if (!repeats || rate_ == 0) return;
    key_ = key;
    // The one rule of TickSchedule: a late repeat runs once, those missed are dropped. Its first
    // deadline is start + interval, so it starts one interval before the delay ends.
    const auto interval = std::chrono::milliseconds(std::max<std::int32_t>(1, 1000 / rate_));
    schedule_.emplace(interval, now + delay_ - interval);
  }

  // `key` went up: the repeat ends if it was this key's.
  void released(std::uint32_t key) {
    if (schedule_ && key == key_) stop();
  }

  // The keyboard left the window, or went away.
  void stop() { schedule_.reset(); }

  std::uint32_t key() const { return key_; }
  bool due(Clock::time_point now) const { return schedule_ && schedule_->due(now); }
  // The due repeat has run at `now`.
  void ran(Clock::time_point now) {
    if (schedule_) schedule_->ran(now);
  }
  // How long the loop may sleep without missing a repeat; -1 (poll's "no limit") when no key
  // repeats.
  int waitMs(Clock::time_point now) const { return schedule_ ? schedule_->waitMs(now) : -1; }

 private:
  std::int32_t rate_ = 25;
  std::chrono::milliseconds delay_{600};
  std::uint32_t key_ = 0;
  std::optional<platform::TickSchedule> schedule_;
};

}  // namespace zv::wayland

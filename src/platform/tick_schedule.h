// When the window's periodic tick is due. Every backend that runs its own loop asks this, so the
// rule lives once: ticks come one interval apart; a tick that comes due while the loop is busy
// (a long handler, the process stopped) runs once when the loop gets to it, and the ticks missed
// meanwhile are dropped, never owed. The browser page's worker mirrors it in JavaScript.
#pragma once

#include <chrono>

namespace zv::platform {

class TickSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // The first tick comes one interval after `start`.
  TickSchedule(std::chrono::milliseconds interval, Clock::time_point start)
      : interval_(interval), deadline_(start + interval) {}

  // True when a tick is due at `now`: the loop then runs it and calls ran(now).
  bool due(Clock::time_point now) const { return now >= deadline_; }

  // The due tick has run at `now`. The next comes one interval after the one that was due, or,
  // when the loop is so late that this time has passed as well, one interval after `now`.
  void ran(Clock::time_point now) {
    deadline_ += interval_;
    if (deadline_ <= now) deadline_ = now + interval_;
  }

  Clock::time_point deadline() const { return deadline_; }

  // How long a poll() may sleep from `now` without missing the tick: whole milliseconds,
  // rounded up (so the loop never wakes just before the deadline), 0 when it is due.
  int waitMs(Clock::time_point now) const {
    if (due(now)) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count());
  }

 private:
  std::chrono::milliseconds interval_;
  Clock::time_point deadline_;
};

}  // namespace zv::platform

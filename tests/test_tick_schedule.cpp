// The tick rule every backend loop follows, on a fake clock: one interval apart, a late tick runs
// once, the ticks missed meanwhile are dropped.
#include <gtest/gtest.h>

#include <vector>

#include "platform/tick_schedule.h"

namespace zv::platform {
namespace {

using std::chrono::milliseconds;
using Time = TickSchedule::Clock::time_point;

// A loop on a fake clock that wakes at each of `wakeups` (ms after start) and runs every tick
// that is due then; returns when the ticks ran (ms after start).
std::vector<long> ticksAt(const std::vector<long>& wakeups) {
  const Time start{};
  TickSchedule schedule(milliseconds(90), start);
  std::vector<long> ran;
  for (const long ms : wakeups) {
    const Time now = start + milliseconds(ms);
    if (schedule.due(now)) {
      ran.push_back(ms);
      schedule.ran(now);
    }
  }
  return ran;
}

TEST(TickSchedule, TicksComeOneIntervalApartAndNeverPileUp) {
  struct Case {
    const char* what;
    std::vector<long> wakeups;
    std::vector<long> ran;
  };
  const Case cases[] = {
      {"on time", {90, 180, 270}, {90, 180, 270}},
      {"early wake-ups run nothing", {89, 90, 179, 180}, {90, 180}},
      {"a little late keeps the beat", {100, 180, 270}, {100, 180, 270}},
      {"a stall of many intervals runs one tick, then one interval after it",
       {1000, 1001, 1089, 1090, 1180},
       {1000, 1090, 1180}},
      {"late by exactly one interval is one tick", {180, 181, 270}, {180, 270}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ticksAt(c.wakeups), c.ran);
  }
}

TEST(TickSchedule, WaitIsRoundedUpSoThePollNeverWakesEarly) {
  const Time start{};
  TickSchedule schedule(milliseconds(90), start);
  EXPECT_EQ(schedule.waitMs(start), 90);
  EXPECT_EQ(schedule.waitMs(start + std::chrono::microseconds(89'001)), 1);
  EXPECT_EQ(schedule.waitMs(start + milliseconds(90)), 0);
  EXPECT_EQ(schedule.waitMs(start + milliseconds(500)), 0);
  EXPECT_EQ(schedule.deadline(), start + milliseconds(90));
}

}  // namespace
}  // namespace zv::platform

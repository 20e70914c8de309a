// The Wayland backend's buffer bookkeeping and key repeat, without a compositor: a fake one holds
// and releases buffers the way real ones do, and a fake clock drives the repeat. (The pixels'
// scaled copy into a buffer is zv::writeScaledXrgb's, tested with the other scaled pixels.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/scaled_xrgb.h"
#include "wayland/key_repeat.h"
#include "wayland/shm_frames.h"

namespace zv::wayland {
namespace {

constexpr int kW = 40;
constexpr int kH = 30;

// The frame, the two buffers' memory and what the compositor shows, checked after every step:
// a held buffer is never written, a committed buffer equals the frame, and the damage of each
// commit covers every pixel that differs from what was shown before.
class TwoBuffers : public ::testing::Test {
 protected:
  TwoBuffers() : frame_(kW, kH), sync_(frame_.bounds()) {
    for (auto& b : buffers_) b.assign(kW * kH, 0);
  }

  // The game draws `colour` into `area` (a handler's changed area).
  void draw(Rect area, std::uint8_t colour) {
    area = intersect(area, frame_.bounds());
    for (auto y = area.y; y < area.bottom(); ++y)
      for (auto x = area.x; x < area.right(); ++x)
        frame_.row(static_cast<int>(y))[x] = Rgb{colour, colour, colour};
    sync_.changed(area);
  }

  // What the backend does after each handler. Returns false when no buffer was free.
  bool present() {
    const int i = sync_.freeBuffer();
    if (i < 0) {
      EXPECT_TRUE(holds_[0] && holds_[1]) << "no buffer offered while one is free";
      return false;
    }
    EXPECT_FALSE(holds_[i]) << "buffer " << i << " is written while the compositor holds it";
    const XrgbImage image{reinterpret_cast<std::uint8_t*>(buffers_[i].data()), kW, kH, kW * 4};
    for (const Rect& r : sync_.stale(i).areas()) writeScaledXrgb(frame_, r, 1, image);
    const AreaList damage = sync_.commit(i);
    holds_[i] = true;
    EXPECT_EQ(buffers_[i], pixelsOf(frame_)) << "the committed buffer is not the frame";
    for (int p = 0; p < kW * kH; ++p) {
      if (buffers_[i][p] == shown_[p]) continue;
      bool covered = false;
      for (const Rect& r : damage.areas())
        covered |= p % kW >= r.x && p % kW < r.right() && p / kW >= r.y && p / kW < r.bottom();
      EXPECT_TRUE(covered) << "pixel " << p % kW << "," << p / kW << " changed outside the damage";
      if (!covered) break;
    }
    shown_ = buffers_[i];
    shownIndex_ = i;
    return true;
  }

  // The compositor sends buffer i's release.
  void release(int i) {
    holds_[i] = false;
    sync_.released(i);
  }

  static std::vector<std::uint32_t> pixelsOf(const Framebuffer& f) {
    std::vector<std::uint32_t> out;
    for (const Rgb& c : f.pixels())
      out.push_back(std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b);
    return out;
  }

  Framebuffer frame_;
  BufferSync sync_;
  std::vector<std::uint32_t> buffers_[2];
  std::vector<std::uint32_t> shown_ = std::vector<std::uint32_t>(kW * kH, 0);
  int shownIndex_ = -1;
  bool holds_[2] = {false, false};  // what the fake compositor holds, kept apart from sync_
};

// A compositor that keeps the shown buffer until the next commit replaces it (weston's pixman
// renderer), and one that copies and releases each buffer at once (a GL renderer).
TEST_F(TwoBuffers, EachCommitShowsTheFrameAndWritesOnlyAFreeBuffer) {
  for (const bool holdsShown : {true, false}) {
    SCOPED_TRACE(holdsShown ? "holds the shown buffer" : "releases at once");
    for (int step = 0; step < 12; ++step) {
      draw(Rect{step * 3, step * 2, 7, 5}, static_cast<std::uint8_t>(10 + step));
      if (step % 4 == 3) draw(Rect{kW - 5, 0, 10, kH}, static_cast<std::uint8_t>(200 + step));
      const int before = shownIndex_;
      ASSERT_TRUE(present());
      if (holdsShown && before >= 0 && before != shownIndex_) release(before);
      if (!holdsShown) release(shownIndex_);
    }
  }
}

TEST_F(TwoBuffers, WhileBothAreHeldChangesWaitAndThenShowTogether) {
  ASSERT_TRUE(present());  // the start frame in buffer 0, held
  draw(Rect{1, 1, 4, 4}, 50);
  ASSERT_TRUE(present());  // buffer 1, held too: 0 is not released yet
  // A hidden window: many handlers run, none can be shown, and the damage stays bounded.
  for (int n = 0; n < 40; ++n) {
    draw(Rect{n % kW, (n * 7) % kH, 2, 2}, static_cast<std::uint8_t>(n));
    EXPECT_FALSE(present());
  }
  EXPECT_TRUE(sync_.pending());
  EXPECT_LE(sync_.stale(0).areas().size(), AreaList::kMaxAreas);
  release(0);
  ASSERT_TRUE(present());  // every change since buffer 1 went out, into buffer 0
  EXPECT_FALSE(sync_.pending());
}

TEST_F(TwoBuffers, TheBufferCommittedLastIsReusedWhenBothAreFree) {
  ASSERT_TRUE(present());
  release(0);
  draw(Rect{0, 0, 2, 2}, 9);
  EXPECT_EQ(sync_.freeBuffer(), 0);  // it lacks only the new change; buffer 1 lacks everything
  EXPECT_EQ(sync_.stale(0).areas().size(), 1u);
}

// ---- key repeat ------------------------------------------------------------------------------

using std::chrono::milliseconds;
using Time = KeyRepeat::Clock::time_point;

// One thing happening at a time in ms: the key goes down or up, the keyboard leaves, the rate
// changes, or the loop wakes (and runs a repeat if one is due).
struct Step {
  enum What { kDown, kDownNoRepeat, kUp, kLeave, kRate, kWake } what;
  long ms;
  std::uint32_t key = 10;
  int rate = 25;
  int delay = 600;
};

// The times (ms) at which repeats ran, and which key each repeated.
std::vector<std::pair<long, std::uint32_t>> repeatsOf(const std::vector<Step>& steps) {
  KeyRepeat repeat;
  std::vector<std::pair<long, std::uint32_t>> ran;
  for (const Step& s : steps) {
    const Time now = Time{} + milliseconds(s.ms);
    switch (s.what) {
      case Step::kDown:
      case Step::kDownNoRepeat:
        repeat.pressed(s.key, s.what == Step::kDown, now);
        break;
      case Step::kUp:
        repeat.released(s.key);
        break;
      case Step::kLeave:
        repeat.stop();
        break;
      case Step::kRate:
        repeat.setRate(s.rate, s.delay);
        break;
      case Step::kWake:
        if (repeat.due(now)) {
          ran.emplace_back(s.ms, repeat.key());
          repeat.ran(now);
        }
        break;
    }
  }
  return ran;
}

TEST(KeyRepeat, AHeldKeyRepeatsAfterTheDelayAtTheRateUntilReleased) {
  using S = Step;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::pair<long, std::uint32_t>> ran;
  };
  const Case cases[] = {
      {"the default: 600 ms, then 25 a second",
       {{S::kDown, 0},
        {S::kWake, 599},
        {S::kWake, 600},
        {S::kWake, 639},
        {S::kWake, 640},
        {S::kWake, 680},
        {S::kUp, 690},
        {S::kWake, 720}},
       {{600, 10}, {640, 10}, {680, 10}}},
      {"the compositor's rate and delay",
       {{S::kRate, 0, 10, 50, 200},
        {S::kDown, 0},
        {S::kWake, 200},
        {S::kWake, 219},
        {S::kWake, 220}},
       {{200, 10}, {220, 10}}},
      {"rate 0: no key repeats",
       {{S::kRate, 0, 10, 0, 200}, {S::kDown, 0}, {S::kWake, 200}, {S::kWake, 5000}},
       {}},
      {"rate 0 stops the key already repeating",
       {{S::kDown, 0}, {S::kWake, 600}, {S::kRate, 610, 10, 0, 600}, {S::kWake, 640}},
       {{600, 10}}},
      {"a key the keymap does not repeat (a modifier) never repeats",
       {{S::kDownNoRepeat, 0}, {S::kWake, 600}, {S::kWake, 1000}},
       {}},
      {"the release of another key leaves the repeat on",
       {{S::kDown, 0}, {S::kUp, 100, 11}, {S::kWake, 600}},
       {{600, 10}}},
      {"a second key takes over, and its release ends it",
       {{S::kDown, 0},
        {S::kDown, 300, 11},
        {S::kWake, 600},
        {S::kWake, 900},
        {S::kUp, 910, 11},
        {S::kWake, 940}},
       {{900, 11}}},
      {"a key that does not repeat ends the held key's repeat",
       {{S::kDown, 0}, {S::kWake, 600}, {S::kDownNoRepeat, 610, 42}, {S::kWake, 640}},
       {{600, 10}}},
      {"the keyboard leaving the window ends it",
       {{S::kDown, 0}, {S::kWake, 600}, {S::kLeave, 620}, {S::kWake, 640}, {S::kWake, 2000}},
       {{600, 10}}},
      {"a late loop runs one repeat and drops the ones missed",
       {{S::kDown, 0}, {S::kWake, 1000}, {S::kWake, 1001}, {S::kWake, 1040}},
       {{1000, 10}, {1040, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(repeatsOf(c.steps), c.ran);
  }
}

TEST(KeyRepeat, TheLoopSleepsUntilTheNextRepeatOrForEver) {
  KeyRepeat repeat;
  const Time start{};
  EXPECT_EQ(repeat.waitMs(start), -1);
  repeat.pressed(10, true, start);
  EXPECT_EQ(repeat.waitMs(start), 600);
  EXPECT_EQ(repeat.waitMs(start + milliseconds(600)), 0);
  repeat.released(10);
  EXPECT_EQ(repeat.waitMs(start + milliseconds(600)), -1);
}

}  // namespace
}  // namespace zv::wayland

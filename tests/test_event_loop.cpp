// The event loop's contract, on the null backend's fake clock with the real game session: what a
// handler changed is presented before the loop waits again, a late tick runs once and the missed
// ones are dropped, keys between two ticks are all handled in order, a window that the display
// shows late starts the timer with its first frame, and a close ends the loop with 0 after the
// last change showed. The X11 and Wayland backends run the same loop.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_session.h"
#include "null/null_backend.h"

namespace zv {
namespace {

using null::NullBackend;
using null::ScriptEvent;
using null::Start;
using null::Step;

// "<ms> <what>": "90 tick", "100 key 6", "100 present", "100 wait 80", "400 close"; a wait with
// no deadline is "100 wait".
std::string describe(const Step& s) {
  std::string what;
  switch (s.kind) {
    case Step::Kind::Present:
      what = "present";
      break;
    case Step::Kind::Wait:
      what = s.waitMs == platform::kNoDeadline ? "wait" : "wait " + std::to_string(s.waitMs);
      break;
    case Step::Kind::Tick:
      what = "tick";
      break;
    case Step::Kind::Character:
      what = "key " + std::string(1, static_cast<char>(s.code));
      break;
    case Step::Kind::Resize:
      what = "resize";
      break;
    case Step::Kind::Colours:
      what = "colours";
      break;
    case Step::Kind::Busy:
      what = "busy";
      break;
    case Step::Kind::Show:
      what = "show";
      break;
    case Step::Kind::Close:
      what = "close";
      break;
  }
  return std::to_string(s.atMs) + " " + what;
}

std::vector<std::string> describe(const std::vector<Step>& steps) {
  std::vector<std::string> out;
  for (const Step& s : steps) out.push_back(describe(s));
  return out;
}

// The game session, run by the null backend over `script` with the window the game asks for
// (its size, and Timer1's Interval read once through gameWindow, as every backend does).
struct GameRun {
  explicit GameRun(std::vector<ScriptEvent> script, Start start = Start::Shown)
      : backend(std::move(script), start) {
    exitCode = backend.run(session, gameWindow(session.form(), 16));
  }
  std::vector<std::int64_t> tickTimes() const {
    std::vector<std::int64_t> out;
    for (const Step& s : backend.steps())
      if (s.kind == Step::Kind::Tick) out.push_back(s.atMs);
    return out;
  }

  GameSession session;
  NullBackend backend;
  int exitCode = -1;
};

TEST(EventLoop, PresentsWhatAHandlerChangedBeforeItWaits) {
  const GameRun run({ScriptEvent::character(10, u'6'), ScriptEvent::close(400)});
  // clang-format off
  const std::vector<std::string> expected = {
      "0 present",                                // the start frame
      "0 wait 90",
      "10 key 6", "10 present",                   // stride A
      "10 wait 80",
      "90 tick", "90 present",                    // one step right, standing again
      "90 wait 90",
      "180 tick",                                 // at rest: nothing changes, nothing goes out
      "180 wait 90",
      "270 tick",
      "270 wait 90",
      "360 tick",
      "360 wait 90",
      "400 close",
  };
  // clang-format on

  EXPECT_EQ(describe(run.backend.steps()), expected);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.backend.screen().pixels(), run.session.frame().pixels());
}

TEST(EventLoop, ALateTickRunsOnceAndTheMissedOnesAreDropped) {
  struct Case {
    const char* what;
    std::vector<ScriptEvent> script;
    std::vector<std::int64_t> ticks;
  };
  const Case cases[] = {
      {"never late: one interval apart", {ScriptEvent::close(400)}, {90, 180, 270, 360}},
      {"held up past one deadline: that tick late, the next on the beat",
       {ScriptEvent::busy(80, 20), ScriptEvent::close(300)},
       {100, 180, 270}},
      {"held up for four intervals: one tick, then one interval after it",
       {ScriptEvent::busy(50, 400), ScriptEvent::close(700)},
       {450, 540, 630}},
      {"an event when the tick is due: the tick runs first",
       {ScriptEvent::busy(90, 200), ScriptEvent::close(400)},
       {90, 290, 380}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GameRun run(c.script);
    EXPECT_EQ(run.tickTimes(), c.ticks);
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST(EventLoop, KeysBetweenTwoTicksAreAllHandledInOrder) {
  const GameRun run({ScriptEvent::character(100, u'6'), ScriptEvent::character(100, u'6'),
                     ScriptEvent::character(120, u'4'), ScriptEvent::character(150, u' '),
                     ScriptEvent::character(170, u'x'), ScriptEvent::close(200)});
  // clang-format off
  const std::vector<std::string> expected = {
      "0 present",
      "0 wait 90",
      "90 tick",                                  // the start state: nothing to show
      "90 wait 90",
      "100 key 6", "100 present",                 // stride A
      "100 key 6",                                // faster: nothing to see
      "100 wait 80",
      "120 key 4",                                // brakes: nothing to see
      "120 wait 60",
      "150 key  ", "150 present",                 // the ball
      "150 wait 30",
      "170 key x",                                // ignored
      "170 wait 10",
      "180 tick", "180 present",                  // 1 px right, 8 px up, standing
      "180 wait 90",
      "200 close",
  };
  // clang-format on

  EXPECT_EQ(describe(run.backend.steps()), expected);
  // The game got exactly these calls, in this order.
  Form1 direct;
  direct.OnTick();
  for (char16_t k : std::u16string_view(u"664 x")) direct.OnKeyPress(k);
  direct.OnTick();
  EXPECT_EQ(appearanceOf(run.session.form()), appearanceOf(direct));
  EXPECT_EQ(run.session.form().U().Tag, direct.U().Tag);
  EXPECT_EQ(run.session.form().xSpeed, direct.xSpeed);
  EXPECT_EQ(run.session.form().ySpeed, direct.ySpeed);
}

TEST(EventLoop, AWindowShownLateStartsTheTimerWithItsFirstFrame) {
  const GameRun run({ScriptEvent::character(10, u'6'), ScriptEvent::show(50),
                     ScriptEvent::character(60, u'6'), ScriptEvent::close(300)},
                    Start::Hidden);
  // clang-format off
  const std::vector<std::string> expected = {
      "0 wait",                                   // no timer yet: nothing but an event ends it
      "10 key 6",                                 // stride A, held back with the start frame
      "10 wait",
      "50 show", "50 present",                    // the start frame and the stride, at once
      "50 wait 90",                               // the timer runs from the first frame
      "60 key 6",                                 // faster: nothing to see
      "60 wait 80",
      "140 tick", "140 present",
      "140 wait 90",
      "230 tick", "230 present",
      "230 wait 90",
      "300 close",
  };
  // clang-format on
  EXPECT_EQ(describe(run.backend.steps()), expected);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.backend.screen().pixels(), run.session.frame().pixels());
}

TEST(EventLoop, AWindowNeverShownNeverTicks) {
  struct Case {
    const char* what;
    std::vector<ScriptEvent> script;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"a close at once", {ScriptEvent::close(0)}, {"0 close"}},
      {"keys, a stall and a close",
       {ScriptEvent::character(10, u'6'), ScriptEvent::busy(20, 500), ScriptEvent::close(900)},
       {"0 wait", "10 key 6", "10 wait", "20 busy", "520 wait", "900 close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GameRun run(c.script, Start::Hidden);
    EXPECT_EQ(describe(run.backend.steps()), c.steps);
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST(EventLoop, ACloseEndsTheLoopWithZeroAfterTheLastChangeShowed) {
  struct Case {
    const char* what;
    std::vector<ScriptEvent> script;
    std::vector<std::string> lastSteps;
  };
  const Case cases[] = {
      {"a close at once", {ScriptEvent::close(0)}, {"0 present", "0 close"}},
      {"a key and a close together: the key's change shows first",
       {ScriptEvent::character(100, u'2'), ScriptEvent::close(100)},
       {"100 key 2", "100 present", "100 close"}},
      {"a close when a tick is due: the tick runs and shows first",
       {ScriptEvent::character(10, u'6'), ScriptEvent::busy(20, 100), ScriptEvent::close(120)},
       {"20 busy", "120 tick", "120 present", "120 close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GameRun run(c.script);
    const std::vector<std::string> steps = describe(run.backend.steps());
    ASSERT_GE(steps.size(), c.lastSteps.size());
    EXPECT_EQ(std::vector<std::string>(
                  steps.end() - static_cast<std::ptrdiff_t>(c.lastSteps.size()), steps.end()),
              c.lastSteps);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.backend.screen().pixels(), run.session.frame().pixels());
  }
}

// Whatever comes (keys, held keys, stalls, resizes, colour changes), what the screen shows at the
// close is the game's frame: every change was presented.
TEST(EventLoop, TheScreenShowsEveryChange) {
  std::mt19937 rng(5);
  const std::uint16_t keys[] = {u'6', u'6', u'4', u'4', u' ', u'g', u'2', u'e', u'x'};
  std::vector<ScriptEvent> script;
  std::int64_t t = 0;
  for (int i = 0; i < 3000; ++i) {
    t += rng() % 40;
    switch (rng() % 50) {
      case 0:
        script.push_back(ScriptEvent::busy(t, rng() % 1000));
        break;
      case 1:
        script.push_back(rng() % 2
                             ? ScriptEvent::resize(t, 600, 450)
                             : ScriptEvent::resize(t, Form1::ClientWidth, Form1::ClientHeight));
        break;
      case 2:
        script.push_back(ScriptEvent::desktopColours(
            t, rng() % 2 ? DesktopColours{} : DesktopColours{Rgb{40, 40, 40}, kWhite}));
        break;
      default:
        script.push_back(ScriptEvent::character(t, keys[rng() % std::size(keys)]));
        break;
    }
  }
  script.push_back(ScriptEvent::close(t + 1000));
  const GameRun run(std::move(script));
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.backend.screen().width(), run.session.frame().width());
  EXPECT_EQ(run.backend.screen().pixels(), run.session.frame().pixels());
  // However the stalls fell, never two ticks at one moment.
  const std::vector<std::int64_t> ticks = run.tickTimes();
  ASSERT_GT(ticks.size(), 100u);
  for (std::size_t i = 1; i < ticks.size(); ++i) ASSERT_GT(ticks[i], ticks[i - 1]) << i;
}

TEST(EventLoop, TheNullBackendRefusesABadScript) {
  struct Case {
    const char* what;
    std::vector<ScriptEvent> script;
    Start start = Start::Shown;
  };
  const Case cases[] = {
      {"empty", {}},
      {"no close", {ScriptEvent::character(0, u'6')}},
      {"a close before the end", {ScriptEvent::close(10), ScriptEvent::character(20, u'6')}},
      {"two closes", {ScriptEvent::close(10), ScriptEvent::close(20)}},
      {"out of time order", {ScriptEvent::character(20, u'6'), ScriptEvent::close(10)}},
      {"before the start", {ScriptEvent::character(-1, u'6'), ScriptEvent::close(10)}},
      {"a show of a window shown from the start", {ScriptEvent::show(10), ScriptEvent::close(20)}},
      {"two shows",
       {ScriptEvent::show(10), ScriptEvent::show(20), ScriptEvent::close(30)},
       Start::Hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW((NullBackend{c.script, c.start}), std::invalid_argument);
  }
}

}  // namespace
}  // namespace zv

// Null backend: runs the game's event loop (platform/event_loop.h) over a script of timed
// events on a fake clock, with an in-memory screen, and records every step. It is how the loop's
// contract (present before waiting, one late tick, keys in order, close) is tested without a
// display; the same loop is what the X11 and Wayland backends run on their poll().
//
// LIMITATIONS:
//   - No window and no display: presenting copies the areas into screen(), which nobody sees.
//   - Time is the script's. A wait returns at once, the clock jumping to the next event or to
//     the end of the wait; handlers take no time, except that a Busy event holds the loop up
//     for as long as it says.
//   - Events come only from the script, and the script must end with its one Close; nothing
//     else ends the loop.
//   - A window that starts hidden shows nothing until the script's Show; what is presented
//     until then goes on screen, all at once, with the first present after it. Whether a
//     display would have shown it sooner is not modelled.
// DEPENDENCIES: the standard library only; builds with every toolchain the core builds with.
#include "null/null_backend.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace zv::null {

static_assert(platform::LoopBackend<NullBackend>);

// The loop calls onTick itself, not through dispatch, so the handler calls are recorded here,
// on their way to the game.
class NullBackend::RecordingHost final : public platform::Host {
 public:
  RecordingHost(platform::Host& game, NullBackend& backend) : game_(game), backend_(backend) {}

  void onCharacter(std::uint16_t code) override {
    backend_.record(Step::Kind::Character, code);
    game_.onCharacter(code);
  }
  void onTick() override {
    backend_.record(Step::Kind::Tick);
    game_.onTick();
  }
  void onResize(int width, int height) override {
    backend_.record(Step::Kind::Resize);
    game_.onResize(width, height);
  }
  void onDesktopColours(const DesktopColours& colours) override {
    backend_.record(Step::Kind::Colours);
    game_.onDesktopColours(colours);
  }
  const Framebuffer& frame() const override { return game_.frame(); }
  Rect frameBounds() const override { return game_.frameBounds(); }
  std::vector<Rect> takeChangedAreas() override { return game_.takeChangedAreas(); }
  void keepFrame(bool keep) override { game_.keepFrame(keep); }
  void drawFrame(const Rect& area, const XrgbImage& image) const override {
    game_.drawFrame(area, image);
  }

 private:
  platform::Host& game_;
  NullBackend& backend_;
};

NullBackend::NullBackend(std::vector<ScriptEvent> script, Start start)
    : script_(std::move(script)), shown_(start == Start::Shown), timerStarted_(shown_) {
  if (script_.empty() || script_.back().kind != ScriptEvent::Kind::Close)
    throw std::invalid_argument("the script must end with a Close");
  for (std::size_t i = 0; i < script_.size(); ++i) {
    if (script_[i].atMs < 0) throw std::invalid_argument("a script event is due before the start");
    if (i > 0 && script_[i].atMs < script_[i - 1].atMs)
      throw std::invalid_argument("the script's events are not in time order");
    if (i + 1 < script_.size() && script_[i].kind == ScriptEvent::Kind::Close)
      throw std::invalid_argument("a Close before the end of the script");
  }
  const auto shows = std::count_if(script_.begin(), script_.end(), [](const ScriptEvent& e) {
    return e.kind == ScriptEvent::Kind::Show;
  });
  if (shows > (shown_ ? 0 : 1))
    throw std::invalid_argument("a Show of a window that is shown already");
}

int NullBackend::run(platform::Host& host, const platform::WindowConfig& config) {
  screen_.resize(config.width, config.height);
  RecordingHost recording(host, *this);
  return platform::runEventLoop(*this, recording, std::chrono::milliseconds(config.tickIntervalMs));
}

void NullBackend::record(Step::Kind kind, std::uint16_t code, int waitMs, std::vector<Rect> areas) {
  Step step;
  step.atMs = nowMs_;
  step.kind = kind;
  step.code = code;
  step.waitMs = waitMs;
  step.areas = std::move(areas);
  steps_.push_back(std::move(step));
}

void NullBackend::present(const Framebuffer& frame, const std::vector<Rect>& changed) {
  std::vector<Rect> areas = std::exchange(held_, {});
  areas.insert(areas.end(), changed.begin(), changed.end());
  if (!shown_) {
    held_ = std::move(areas);
    return;
  }
  if (areas.empty()) return;  // nothing changed: nothing goes out
  timerStarted_ = true;
  if (screen_.width() != frame.width() || screen_.height() != frame.height())
    screen_.resize(frame.width(), frame.height());
  for (const Rect& area : areas) {
    const Rect r = intersect(area, frame.bounds());
    for (std::int64_t y = r.y; y < r.bottom(); ++y)
      std::copy(frame.row(static_cast<int>(y)) + r.x, frame.row(static_cast<int>(y)) + r.right(),
                screen_.row(static_cast<int>(y)) + r.x);
  }
  record(Step::Kind::Present, 0, 0, std::move(areas));
}

bool NullBackend::pending() const {
  return next_ < script_.size() && script_[next_].atMs <= nowMs_;
}

void NullBackend::wait(int timeoutMs) {
  record(Step::Kind::Wait, 0, timeoutMs);
  // The script always ends with a Close, so while the loop runs there is a next event.
  if (next_ >= script_.size()) return;
  const std::int64_t next = std::max(script_[next_].atMs, nowMs_);
  nowMs_ =
      timeoutMs == platform::kNoDeadline ? next : std::min(next, nowMs_ + std::max(timeoutMs, 0));
}

void NullBackend::dispatch(platform::Host& host) {
  if (!pending()) return;
  const ScriptEvent& e = script_[next_++];
  switch (e.kind) {
    case ScriptEvent::Kind::Character:
      host.onCharacter(e.code);
      break;
    case ScriptEvent::Kind::Resize:
      host.onResize(e.width, e.height);
      break;
    case ScriptEvent::Kind::Colours:
      host.onDesktopColours(e.colours);
      break;
    case ScriptEvent::Kind::Busy:
      record(Step::Kind::Busy);
      nowMs_ += e.busyMs;
      break;
    case ScriptEvent::Kind::Show:
      record(Step::Kind::Show);
      shown_ = true;
      break;
    case ScriptEvent::Kind::Close:
      record(Step::Kind::Close);
      exitCode_ = 0;
      break;
  }
}

}  // namespace zv::null

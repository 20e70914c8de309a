// libFuzzer target: key presses and ticks driven through Form1, with the character's invariants
// checked after every event and the incremental redraw checked against full renders.
//
// Input: one event per step; the bytes read as ASCII so that seeds can be written by hand.
//   '6' '4' ' ' 'g' '2' 'e'  that key
//   '.'                      one tick
//   'T' n                    a run of n ticks (0..255) through runTicks
//   'H' b0 .. b7             a run of ticks whose count is the 64-bit little-endian b0..b7
//   'K' lo hi                the key code lo | hi << 8 (any 16-bit code, commands included)
//   'F'                      compare the incrementally drawn framebuffer with a render now
//   any other byte b         b % 8 picks 0..5 one of the six commands, 6 a tick, 7 the key code b
// Operands missing at the end of the input read as 0.
//
// The framebuffer is also compared with a render at the end of the input. The render it is
// compared with is the start frame with every area the character or the ring ever covered drawn
// afresh: the full render of the current state (nothing else changes), at the cost of those
// areas alone.
//
// Everything that does not depend on the input (catalogue, renderer, start frame, the two
// framebuffers) is made once and reset between inputs, so an input costs what its events cost.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "character_invariants.h"
#include "draw/framebuffer.h"
#include "draw/render.h"
#include "game/form1.h"
#include "game/ticks.h"
#include "pictures/pictures.h"

namespace {

using namespace zv;
using checks::framePicture;

constexpr std::array<std::uint16_t, 6> kCommands{u'6', u'4', u' ', u'g', u'2', u'e'};

// |xSpeed| <= 21 and |ySpeed| <= 8 each fall by one a tick, so by the 22nd tick one begins at
// rest, and no tick after that changes anything. Any run longer than this ends in the same
// state as a run of this length.
constexpr std::uint64_t kTicksToRest = 64;

const char* pictureName(PictureId id) {
  return pictureInfo(id).name.data();
}

bool sameObject(const SceneObject& a, const SceneObject& b) {
  return a.row == b.row && a.Left == b.Left && a.Top == b.Top && a.width == b.width &&
         a.height == b.height && a.Visible == b.Visible && a.Picture == b.Picture && a.Tag == b.Tag;
}

bool sameState(const Form1& a, const Form1& b) {
  if (a.xSpeed != b.xSpeed || a.ySpeed != b.ySpeed || a.Timer1.Interval != b.Timer1.Interval ||
      a.Timer1.Enabled != b.Timer1.Enabled)
    return false;
  for (std::size_t i = 0; i < kSceneObjectCount; ++i)
    if (!sameObject(a.objects()[i], b.objects()[i])) return false;
  return true;
}

// What an event's checks need of the state before it: the two objects the logic may change and
// the speeds (afterEvent checks every other object against the start).
struct Snapshot {
  explicit Snapshot(const Form1& f)
      : u(f.U()), ring(f.shpWarp()), xSpeed(f.xSpeed), ySpeed(f.ySpeed), canJump(f.CanJump()) {}
  const SceneObject& U() const { return u; }
  const SceneObject& shpWarp() const { return ring; }
  bool CanJump() const { return canJump; }

  SceneObject u;
  SceneObject ring;
  decltype(Form1::xSpeed) xSpeed;
  decltype(Form1::ySpeed) ySpeed;
  bool canJump;
};

bool sameState(const Snapshot& a, const Form1& b) {
  return a.xSpeed == b.xSpeed && a.ySpeed == b.ySpeed && sameObject(a.u, b.U()) &&
         sameObject(a.ring, b.shpWarp());
}

// The framebuffer's pixels as bytes. Rgb is three packed bytes (geometry.h asserts it), and
// whole-buffer byte copies and compares are far cheaper under the sanitizers and the coverage
// instrumentation than the element-wise vector copies of Framebuffer itself.
std::span<const std::uint8_t> bytesOf(const Framebuffer& fb) {
  return {reinterpret_cast<const std::uint8_t*>(fb.pixels().data()),
          fb.pixels().size() * sizeof(Rgb)};
}

std::int64_t sign(std::int64_t v) {
  return (v > 0) - (v < 0);
}

// What every input starts from, made once: the renderer, the full render of a fresh Form1, and
// the two framebuffers a session draws into (reset from the start frame, never reallocated).
struct Fixture {
  explicit Fixture(const Renderer& r)
      : renderer(r),
        shown(Form1::ClientWidth, Form1::ClientHeight),
        reference(Form1::ClientWidth, Form1::ClientHeight) {
    renderer.drawAll(start, shown);
    const auto bytes = bytesOf(shown);
    startFrame.assign(bytes.begin(), bytes.end());
  }
  const Renderer& renderer;
  const Form1 start;
  std::vector<std::uint8_t> startFrame;
  Framebuffer shown;
  Framebuffer reference;
};

void resetTo(Framebuffer& fb, const std::vector<std::uint8_t>& bytes) {
  std::memcpy(fb.row(0), bytes.data(), bytes.size());
}

// One run of the input through a fresh Form1 and a framebuffer kept up to date the way the game
// keeps its window: after every event only the changed areas are redrawn.
class Session {
 public:
  // Every session starts from the start frame, as the game starts from one full render.
  Session(Fixture& fixture, std::span<const std::uint8_t> input)
      : fixture_(fixture), renderer_(fixture.renderer), input_(input), shown_(fixture.shown) {
    require(fixture.startFrame.size() == bytesOf(shown_).size(), "start frame of another size");
    resetTo(shown_, fixture.startFrame);
    touchedByU_ = form_.U().bounds();
    shownAppearance_ = appearanceOf(form_);
    checkCharacter();
  }

  void run() {
    while (pos_ < input_.size()) {
      eventStart_ = pos_;
      const std::uint8_t b = next();
      switch (b) {
        case '6':
        case '4':
        case ' ':
        case 'g':
        case '2':
        case 'e':
          key(b);
          break;
        case '.':
          (void)tick();
          break;
        case 'T':
          ticks(next());
          break;
        case 'H': {
          std::uint64_t count = 0;
          for (int i = 0; i < 8; ++i) count |= static_cast<std::uint64_t>(next()) << (8 * i);
          ticks(count);
          break;
        }
        case 'K': {
          const std::uint16_t lo = next();
          key(static_cast<std::uint16_t>(lo | next() << 8));
          break;
        }
        case 'F':
          checkAgainstRender();
          break;
        default:
          if (b % 8 < 6)
            key(kCommands[b % 8]);
          else if (b % 8 == 6)
            (void)tick();
          else
            key(b);
          break;
      }
      ++event_;
    }
    checkAgainstRender();
  }

 private:
  std::uint8_t next() { return pos_ < input_.size() ? input_[pos_++] : 0; }

  [[noreturn]] void fail(const char* what) const {
    const SceneObject& u = form_.U();
    const SceneObject& ring = form_.shpWarp();
    std::fprintf(stderr,
                 "fuzz_play: event %zu (input byte %zu): %s\n"
                 "  U: tag \"%s\" picture %s at (%lld,%lld) %dx%d visible %d; xSpeed %d ySpeed %d;"
                 " ring visible %d at (%lld,%lld)\n",
                 event_, eventStart_, what, u.Tag.c_str(), pictureName(u.Picture),
                 static_cast<long long>(u.Left), static_cast<long long>(u.Top), u.width, u.height,
                 u.Visible, form_.xSpeed, form_.ySpeed, ring.Visible,
                 static_cast<long long>(ring.Left), static_cast<long long>(ring.Top));
    std::abort();
  }
  void require(bool ok, const char* what) const {
    if (!ok) fail(what);
  }

  void key(std::uint16_t code) {
    const Snapshot before(form_);
    form_.OnKeyPress(code);
    const std::string& tag = form_.U().Tag;
    const std::string& oldTag = before.U().Tag;
    switch (code) {
      case u'6':
      case u'4': {
        const int dir = code == u'6' ? 1 : -1;
        const char facing = code == u'6' ? '0' : '1';
        require(form_.xSpeed == std::clamp(before.xSpeed + dir, -21, 21),
                "a walk key did not change xSpeed by one towards its side (capped at 21)");
        require(form_.ySpeed == before.ySpeed, "a walk key changed ySpeed");
        if (before.xSpeed == 0) {
          require(tag == std::string{facing, '5'}, "a walk key from rest did not show its stride");
        } else {
          require(tag == oldTag, "a walk key while moving changed the tag");
        }
        break;
      }
      case u' ':
      case u'g':
        require(tag == oldTag, "a jump key changed the tag");
        require(form_.U().Picture == framePicture(form_, tag.front(), 0),
                "a jump key did not show the ball of the character's facing");
        require(form_.xSpeed == before.xSpeed, "a jump key changed xSpeed");
        require(form_.ySpeed == (before.CanJump() ? (code == u' ' ? 8 : -8) : before.ySpeed),
                "a jump key set ySpeed wrongly (8 up, -8 down, unchanged in the ball)");
        break;
      case u'2':
        require(tag == std::string{oldTag.front(), '0'}, "'2' did not curl into the ball");
        require(form_.xSpeed == before.xSpeed && form_.ySpeed == before.ySpeed,
                "'2' changed a speed");
        break;
      case u'e':
        require(tag == std::string{oldTag.front(), '4'}, "'e' did not show the stance");
        require(form_.xSpeed == 0 && form_.ySpeed == 0, "'e' did not stop both speeds");
        break;
      default:
        require(sameState(before, form_), "a key that is not a command changed the scene");
        break;
    }
    // Only ticks move, show or hide the ring: after "2" or "e" it waits for the next tick.
    require(form_.shpWarp().Visible == before.shpWarp().Visible &&
                form_.shpWarp().bounds() == before.shpWarp().bounds(),
            "a key changed the speed ring");
    ball_.key(code, before.xSpeed == 0);
    afterEvent();
  }

  // Returns whether the tick changed anything.
  bool tick() {
    const Snapshot before(form_);
    form_.OnTick();
    const SceneObject& u = form_.U();
    require(u.Left == before.U().Left + before.xSpeed, "a tick did not walk by xSpeed");
    require(u.Top == before.U().Top - before.ySpeed, "a tick did not glide by ySpeed");
    require(form_.xSpeed == before.xSpeed - sign(before.xSpeed),
            "a tick did not take one from xSpeed towards 0");
    require(form_.ySpeed == before.ySpeed - sign(before.ySpeed),
            "a tick did not take one from ySpeed towards 0");
    const std::string_view ringFault = checks::ringFaultAfterTick(form_);
    require(ringFault.empty(), ringFault.data());
    ball_.tick(u.Tag != before.U().Tag);
    afterEvent();
    return !sameState(before, form_);
  }

  // runTicks must end where the same number of single ticks does; the single ticks are checked
  // and drawn one by one. A tick depends on the state alone, so once one changes nothing, none
  // of the rest can: the run stops there (and never goes past kTicksToRest).
  void ticks(std::uint64_t count) {
    Form1 fast = form_;
    runTicks(fast, count);
    const std::uint64_t steps = std::min(count, kTicksToRest);
    for (std::uint64_t i = 0; i < steps && tick(); ++i) {
    }
    require(sameState(fast, form_), "runTicks ended in another state than single ticks");
  }

  void afterEvent() {
    // The logic moves only the character and the ring; every other object keeps its state
    // from the start.
    const Form1& start = fixture_.start;
    for (std::size_t i = 0; i < kSceneObjectCount; ++i)
      if (i != static_cast<std::size_t>(kSlotU) && i != static_cast<std::size_t>(kSlotShpWarp))
        require(sameObject(start.objects()[i], form_.objects()[i]),
                "an object other than the character and the ring changed");
    require(form_.Timer1.Interval == 90 && form_.Timer1.Enabled, "Timer1 changed");
    checkCharacter();
    touchedByU_ = unite(touchedByU_, form_.U().bounds());
    if (form_.shpWarp().Visible) touchedByRing_ = unite(touchedByRing_, form_.shpWarp().bounds());
    redraw();
  }

  // The invariants of the handler tests (tests/character_invariants.h), after every event.
  void checkCharacter() const {
    const std::string_view fault = checks::characterFault(form_, ball_.ballMayShow());
    require(fault.empty(), fault.data());
  }

  // `shownAppearance_` is the appearance of the state before the event, kept from the last one.
  void redraw() {
    const Rect screen = shown_.bounds();
    SceneAppearance now = appearanceOf(form_);
    const std::vector<Rect> areas = changedAreas(shownAppearance_, now, screen);
    shownAppearance_ = std::move(now);
    for (std::size_t i = 0; i < areas.size(); ++i) {
      require(!areas[i].empty() && intersect(areas[i], screen) == areas[i],
              "changedAreas returned an empty area or one not inside the screen");
      for (std::size_t j = 0; j < i; ++j)
        require(intersect(areas[i], areas[j]).empty(), "changedAreas returned overlapping areas");
      renderer_.draw(form_, shown_, areas[i]);
    }
  }

  // Only the character and the ring change (afterEvent checks it), so outside every place they
  // ever covered the current state renders as the start frame. Drawing those places afresh over
  // the start frame gives the full render at the cost of the places alone.
  void checkAgainstRender() {
    Framebuffer& reference = fixture_.reference;
    resetTo(reference, fixture_.startFrame);
    renderer_.draw(form_, reference, touchedByU_);
    renderer_.draw(form_, reference, touchedByRing_);
    const auto want = bytesOf(reference);
    const auto shown = bytesOf(shown_);
    if (std::memcmp(want.data(), shown.data(), want.size()) == 0) return;
    const auto diff = std::mismatch(want.begin(), want.end(), shown.begin());
    const auto pixel = static_cast<std::size_t>(diff.first - want.begin()) / sizeof(Rgb);
    std::fprintf(stderr, "fuzz_play: first stale pixel at (%zu,%zu)\n", pixel % Form1::ClientWidth,
                 pixel / Form1::ClientWidth);
    fail("the changed areas left the framebuffer different from a render of the state");
  }

  Fixture& fixture_;
  const Renderer& renderer_;
  std::span<const std::uint8_t> input_;
  Form1 form_;
  Framebuffer& shown_;
  // Every place the character, and the ring while shown, covered in this session: two boxes,
  // since the hidden ring starts far from the character.
  Rect touchedByU_;
  Rect touchedByRing_;
  SceneAppearance shownAppearance_;
  // Whether the ball may stand in for the tag's frame (after a jump key, until a pose shows).
  checks::BallWatch ball_;
  std::size_t pos_ = 0;
  std::size_t eventStart_ = 0;
  std::size_t event_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PictureCatalogue pictures = PictureCatalogue::fromEmbeddedFiles();
  static const Renderer renderer(pictures);
  static Fixture fixture(renderer);
  Session(fixture, std::span<const std::uint8_t>(data, size)).run();
  return 0;
}

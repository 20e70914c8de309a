// Form1's handlers: each command of OnKeyPress, each step of OnTick, their quirks, and the
// character's invariants over random play.
#include <gtest/gtest.h>

#include <random>

#include "character_invariants.h"
#include "game/ticks.h"
#include "render_fixture.h"

namespace zv {
namespace {

using testing::setState;

// Drives Form1 by key presses and ticks and checks the state they leave. Keys change the speeds,
// the tag and the picture at once; a tick moves U by the speeds, brings each one step nearer to 0
// and picks the next pose from the tag. The table tests put a form in a given state, run one
// handler or a few and compare tag, picture and speeds. The random play at the end checks the
// invariants after each event, with a watch that must hear of the event first, since the ball
// picture may differ from the tag after a jump key.
struct Expect {
  std::string tag;
  PictureId picture;
  int xSpeed;
  int ySpeed;
};

// U's size is checked against the expected picture's own entry, so a picture changed without its
// size fails here too. Pictures are compared by name to make a failure readable.
void expectState(const Form1& form, const Expect& e) {
  EXPECT_EQ(form.U().Tag, e.tag);
  EXPECT_EQ(pictureInfo(form.U().Picture).name, pictureInfo(e.picture).name);
  EXPECT_EQ(form.xSpeed, e.xSpeed);
  EXPECT_EQ(form.ySpeed, e.ySpeed);
  EXPECT_EQ(form.U().width, pictureInfo(e.picture).width);
  EXPECT_EQ(form.U().height, pictureInfo(e.picture).height);
}

TEST(OnKeyPress, CommandsFromGivenStates) {
  using enum PictureId;
  struct Case {
    const char* what;
    std::string startTag;
    int xSpeed, ySpeed;
    std::u16string keys;
    Expect after;
  };
  // All keys of a case arrive without a tick between them. "66" from tag 11 at -1 shows the
  // turning rule: the first press only brakes to 0 and keeps the left tag, the second finds 0,
  // turns to 05 and sets 1. Jump keys set ySpeed rather than add to it, so two spaces still give 8
  // and a g after them gives -8.
  const Case cases[] = {
      {"6 at rest turns right into stride A", "03", 0, 0, u"6", {"05", picR5, 1, 0}},
      {"25 x 6 stops at 21", "03", 0, 0, std::u16string(25, u'6'), {"05", picR5, 21, 0}},
      {"6 while moving left only brakes", "15", -3, 0, u"6", {"15", picL5, -2, 0}},
      {"6 reaching 0 does not turn; the next 6 does", "11", -1, 0, u"66", {"05", picR5, 1, 0}},
      {"4 while at 21 brakes", "01", 21, 0, u"4", {"01", picR1, 20, 0}},
      {"4 at -21 does nothing", "15", -21, 0, u"4", {"15", picL5, -21, 0}},
      {"4 at rest from the ball turns left", "00", 0, 0, u"4", {"15", picL5, -1, 0}},
      {"6 at rest from the left ball", "10", 0, 0, u"6", {"05", picR5, 1, 0}},
      {"space shows the ball, keeps the tag", "03", 0, 0, u" ", {"03", picR0, 0, 8}},
      {"space twice, then g reverses", "03", 0, 0, u"  g", {"03", picR0, 0, -8}},
      {"g facing left", "13", 0, 0, u"g", {"13", picL0, 0, -8}},
      {"jump keys in the ball do nothing", "00", 4, 3, u" g", {"00", picR0, 4, 3}},
      {"2 then space keeps the ball and ySpeed", "03", 0, 0, u"2 ", {"00", picR0, 0, 0}},
      {"2 while walking keeps the speed", "01", 10, 0, u"2", {"00", picR0, 10, 0}},
      {"2 facing left", "15", -4, 2, u"2", {"10", picL0, -4, 2}},
      {"e stops dead in the stance", "05", 7, 5, u"e", {"04", picR4, 0, 0}},
      {"e facing left", "11", -9, -3, u"e", {"14", picL4, 0, 0}},
      {"e then space: stance tag, ball picture", "11", -2, 0, u"e ", {"14", picL0, 0, 8}},
      {"e then 4 turns into a left stride", "04", 0, 0, u"e4", {"15", picL5, -1, 0}},
      {"other characters are ignored", "05", 3, 2, u"GE8\r\n\t5G7!", {"05", picR5, 3, 2}},
      {"codes beyond ASCII are ignored",
       "05",
       3,
       2,
       u"\u0666\uff16\ufffe\xffff",
       {"05", picR5, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form1 form;
    // Only pose and speeds are replaced; U stays at its start place, 64,224, which the checks
    // after the keys rely on.
    setState(form, c.startTag, c.xSpeed, c.ySpeed);
    for (char16_t k : c.keys) form.OnKeyPress(k);
    expectState(form, c.after);
    EXPECT_EQ(form.U().Left, 64) << "keys never move U";
    EXPECT_EQ(form.U().Top, 224);
  }
}

TEST(OnKeyPress, CanJumpReadsOnlyTheTag) {
  Form1 form;
  form.OnKeyPress(u'2');
  EXPECT_FALSE(form.CanJump());
  // Each of these keys gives the curled character a tag other than the ball's: 05, 15 and 04.
  for (char16_t leave : {u'6', u'4', u'e'}) {
    Form1 f;
    f.OnKeyPress(u'2');
    f.OnKeyPress(leave);
    EXPECT_TRUE(f.CanJump()) << static_cast<char>(leave);
  }
  // Writing the tag directly leaves the picture alone, which makes the two disagree on purpose.
  form.U().Tag = "03";  // ball picture, standing tag: still allowed to jump
  EXPECT_EQ(form.U().Picture, PictureId::picR0);
  EXPECT_TRUE(form.CanJump());
}

TEST(OnTick, AShortWalk) {
  Form1 form;
  for (int i = 0; i < 3; ++i) form.OnKeyPress(u'6');
  struct Row {
    std::int64_t left;
    int xSpeed;
    const char* tag;
    PictureId picture;
  };
  // Three presses give speed 3, and each tick moves by the speed before lowering it: 64 + 3 = 67,
  // + 2 = 69, + 1 = 70. The strides alternate until the speed is 0; the fourth row shows that rest
  // is stable.
  const Row rows[] = {{67, 2, "01", PictureId::picR1},
                      {69, 1, "05", PictureId::picR5},
                      {70, 0, "03", PictureId::picR3},
                      {70, 0, "03", PictureId::picR3}};
  for (const Row& r : rows) {
    form.OnTick();
    EXPECT_EQ(form.U().Left, r.left);
    EXPECT_EQ(form.xSpeed, r.xSpeed);
    EXPECT_EQ(form.U().Tag, r.tag);
    EXPECT_EQ(form.U().Picture, r.picture);
    EXPECT_FALSE(form.shpWarp().Visible);
  }
}

TEST(OnTick, GlidesCoverThirtySixPixelsInEightTicks) {
  // Top grows downwards, so space, which sets ySpeed to 8, gives sign -1. The steps 8 + 7 + ... +
  // 1 add up to 36.
  for (auto [key, sign] : {std::pair{u' ', -1}, std::pair{u'g', 1}}) {
    Form1 form;
    form.OnKeyPress(key);
    std::int64_t top = form.U().Top;
    for (int step = 8; step >= 1; --step) {
      form.OnTick();
      EXPECT_EQ(form.U().Top - top, sign * step);
      top = form.U().Top;
    }
    // A ninth tick, with ySpeed already 0, must not move U any further.
    form.OnTick();
    EXPECT_EQ(form.U().Top, 224 + sign * 36);
    EXPECT_EQ(form.ySpeed, 0);
    EXPECT_EQ(form.U().Picture, PictureId::picR0) << "the ball stays shown while standing";
    EXPECT_EQ(form.U().Tag, "03");
  }
}

TEST(OnTick, JumpKeysDuringAGlide) {
  Form1 form;
  form.OnKeyPress(u' ');
  for (int i = 0; i < 3; ++i) form.OnTick();  // 8 + 7 + 6
  ASSERT_EQ(form.ySpeed, 5);
  // The second space starts a full glide again instead of adding to the 5 that is left: 21 pixels
  // so far plus 36 make 57. Twenty ticks are more than the 8 it needs.
  form.OnKeyPress(u' ');
  runTicks(form, 20);
  EXPECT_EQ(form.U().Top, 224 - 57);

  Form1 down;
  down.OnKeyPress(u' ');
  down.OnTick();
  // g replaces the remaining 7 by -8, so the next tick takes back exactly the 8 pixels of the
  // first.
  down.OnKeyPress(u'g');
  down.OnTick();
  EXPECT_EQ(down.U().Top, 224 - 8 + 8);

  // A press before each tick keeps ySpeed at 8 for the move, so 100 ticks rise 800 pixels; no
  // upper edge stops U.
  Form1 forever;
  for (int i = 0; i < 100; ++i) {
    forever.OnKeyPress(u' ');
    forever.OnTick();
  }
  EXPECT_EQ(forever.U().Top, 224 - 800);
}

TEST(OnTick, StepsFromGivenStates) {
  using enum PictureId;
  struct Case {
    const char* what;
    std::string tag;
    int xSpeed, ySpeed;
    std::int64_t dLeft, dTop;
    Expect after;
    bool ring;
  };
  // The distances come from the speeds before the tick, the expected speeds from after it. With
  // xSpeed 21 and ySpeed -8, U goes 21 right and 8 down and is left with 20 and -7. The ring
  // depends on the speed used for the move, so it shows although xSpeed already reads 20; at 20
  // before the tick it stays hidden.
  const Case cases[] = {
      {"rest changes nothing", "03", 0, 0, 0, 0, {"03", picR3, 0, 0}, false},
      {"last step of a walk comes to rest", "05", 1, 0, 1, 0, {"03", picR3, 0, 0}, false},
      {"stride A to B", "05", 2, 0, 2, 0, {"01", picR1, 1, 0}, false},
      {"stride B to A facing left", "11", -5, 0, -5, 0, {"15", picL5, -4, 0}, false},
      {"stride with no speed stands", "05", 0, 0, 0, 0, {"03", picR3, 0, 0}, false},
      {"left stride with no speed stands", "11", 0, 0, 0, 0, {"13", picL3, 0, 0}, false},
      {"top speed shows the ring", "05", 21, 0, 21, 0, {"01", picR1, 20, 0}, true},
      {"top speed left", "15", -21, 0, -21, 0, {"11", picL1, -20, 0}, true},
      {"20 is not top speed", "05", 20, 0, 20, 0, {"01", picR1, 19, 0}, false},
      {"the ball never shows the ring", "00", 21, 0, 21, 0, {"00", picR0, 20, 0}, false},
      {"the ball rolls to a stop and stays a ball", "10", -1, 0, -1, 0, {"10", picL0, 0, 0}, false},
      {"stance only glides", "14", 0, 3, 0, -3, {"14", picL4, 0, 2}, false},
      {"glide down and walk together", "01", 21, -8, 21, 8, {"05", picR5, 20, -7}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form1 form;
    setState(form, c.tag, c.xSpeed, c.ySpeed);
    form.OnTick();
    expectState(form, c.after);
    EXPECT_EQ(form.U().Left, 64 + c.dLeft);
    EXPECT_EQ(form.U().Top, 224 + c.dTop);
    EXPECT_EQ(form.shpWarp().Visible, c.ring);
    if (c.ring) {
      // The ring is placed from U's position after the move, not the one before it.
      EXPECT_EQ(form.shpWarp().Left, form.U().Left - 2);
      EXPECT_EQ(form.shpWarp().Top, form.U().Top - 8);
    }
  }
}

TEST(OnTick, RingHidesOnTheNextTickAndKeepsItsPlace) {
  Form1 form;
  setState(form, "05", 21);
  form.OnTick();
  ASSERT_TRUE(form.shpWarp().Visible);
  const Rect shown = form.shpWarp().bounds();
  // This tick moves by 20, below top speed, so the ring is hidden but not moved: U goes on to 105
  // while the ring keeps the place it got when U was at 85.
  form.OnTick();
  EXPECT_EQ(form.U().Left, 64 + 21 + 20);
  EXPECT_FALSE(form.shpWarp().Visible);
  EXPECT_EQ(form.shpWarp().bounds(), shown);
}

TEST(OnTick, OnlyTicksTouchTheRing) {
  // After the first tick xSpeed is 20, and none of these keys raises it. A 6 would bring it back
  // to 21, and the next tick would show the ring again.
  for (char16_t key : {u'2', u'e', u'4', u' '}) {
    Form1 form;
    setState(form, "05", 21);
    form.OnTick();
    form.OnKeyPress(key);
    EXPECT_TRUE(form.shpWarp().Visible) << "keys leave the ring until the next tick";
    form.OnTick();
    EXPECT_FALSE(form.shpWarp().Visible);
  }
}

TEST(OnTick, DecidesByTheTagNotThePicture) {
  // A stride shown as the ball after a jump key turns back into a stride on the next tick...
  Form1 walking;
  setState(walking, "05", 3);
  walking.OnKeyPress(u' ');
  EXPECT_EQ(walking.U().Picture, PictureId::picR0);
  walking.OnTick();
  EXPECT_EQ(walking.U().Picture, PictureId::picR1);
  // ...while standing and the stance keep the ball picture.
  for (const char* tag : {"03", "14"}) {
    Form1 form;
    setState(form, tag);
    form.OnKeyPress(u'g');
    // Twelve ticks outlast the glide of 8, so the ball picture is also checked at rest.
    runTicks(form, 12);
    EXPECT_EQ(form.U().Picture, tag[0] == '0' ? PictureId::picR0 : PictureId::picL0) << tag;
    EXPECT_EQ(form.U().Tag, tag);
  }
}

TEST(OnTick, WalkingOffScreenAndBack) {
  Form1 form;
  // The form is taken by value, so hiding U here leaves the caller's form as it was. An equal
  // frame then means that U adds nothing to the picture.
  auto hiddenFrame = [](Form1 f) {
    f.U().Visible = false;
    return testing::render(f).pixels();
  };
  for (int i = 0; i < 100; ++i) {  // holding "6": two repeats per tick keep top speed
    // One press per tick would only make up for the 1 that the tick takes off. Two gain 1 per
    // round until the limit of 21 holds them, and U ends at 1974.
    form.OnKeyPress(u'6');
    form.OnKeyPress(u'6');
    form.OnTick();
  }
  EXPECT_GT(form.U().Left, 493);
  EXPECT_EQ(testing::render(form).pixels(), hiddenFrame(form)) << "nothing stops U at the edge";
  form.OnKeyPress(u'e');
  bool seenAgain = false;
  for (int i = 0; i < 200 && !seenAgain; ++i) {
    form.OnKeyPress(u'4');
    form.OnKeyPress(u'4');
    form.OnTick();
    // The range test comes first, so the two frames are rendered only once U is back near the
    // window. The limit of 200 rounds ends the loop if U never shows.
    seenAgain = form.U().Left > 0 && form.U().Left < 400 &&
                testing::render(form).pixels() != hiddenFrame(form);
  }
  EXPECT_TRUE(seenAgain);
}

// What the invariant checks return when every rule holds.
constexpr std::string_view kHolds;

TEST(Form1Invariants, HoldAfterEveryEventOfRandomPlay) {
  // The last four codes are commands in the wrong case or no characters at all; they must leave
  // the state alone.
  const std::uint16_t keys[] = {u'6', u'4', u' ', u'g', u'2', u'e', u'G', u'E', 0, 0xFFFF};
  int topSpeedTicks = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Form1 form;
    checks::BallWatch watch;
    // An ASSERT in a lambda leaves only the lambda, so the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test itself.
    auto holds = [&](int event) {
      ASSERT_EQ(checks::characterFault(form, watch.ballMayShow()), kHolds)
          << "event " << event << ": tag " << form.U().Tag << ", xSpeed " << form.xSpeed
          << ", ySpeed " << form.ySpeed;
    };
    for (int i = 0; i < 5000; ++i) {
      if (rng() % 4 == 0) {
        // Copied before the tick, because the watch needs to know whether the tick changed the
        // tag.
        const std::string tagBefore = form.U().Tag;
        form.OnTick();
        watch.tick(form.U().Tag != tagBefore);
        topSpeedTicks += form.shpWarp().Visible;
        ASSERT_EQ(checks::ringFaultAfterTick(form), kHolds) << "event " << i;
        ASSERT_NO_FATAL_FAILURE(holds(i));
        continue;
      }
      const std::uint16_t k = rng() % 3 == 0 ? static_cast<std::uint16_t>(rng()) : keys[rng() % 10];
      // Now and then a key is held: its repeats come as a run of presses, enough to reach top
      // speed (and curl or stop under the ring).
      const int presses = rng() % 8 == 0 ? 1 + static_cast<int>(rng() % 30) : 1;
      for (int p = 0; p < presses; ++p) {
        // Read before the press, which may itself change xSpeed from 0.
        const bool wasAtRest = form.xSpeed == 0;
        form.OnKeyPress(k);
        watch.key(k, wasAtRest);
        ASSERT_NO_FATAL_FAILURE(holds(i));
      }
    }
  }
  // Guards the test itself: without enough ticks at top speed, the ring rules would hardly have
  // been tried.
  EXPECT_GT(topSpeedTicks, 100) << "the random play reaches top speed: " << topSpeedTicks;
}

// Each rule of the invariants fires on a state that breaks it, and none fires on the odd states
// the handlers do reach (the ball under a standing tag, the ball curled under a shown ring).
TEST(Form1Invariants, EachRuleFiresOnlyWhereItIsBroken) {
  struct Case {
    const char* what;
    void (*change)(Form1&);
    bool ballMayShow;
    std::string_view fault;  // empty: every rule holds
  };
  // The two cases that press space reach the same state, tag 03 with the ball picture. Only
  // ballMayShow differs, and it alone decides between a fault and none.
  const Case cases[] = {
      {"the start", [](Form1&) {}, false, ""},
      {"a tag no handler makes", [](Form1& f) { f.U().Tag = "02"; }, false,
       "U's tag is not one of the ten poses"},
      {"an empty tag", [](Form1& f) { f.U().Tag.clear(); }, false,
       "U's tag is not one of the ten poses"},
      {"xSpeed past 21", [](Form1& f) { setState(f, "05", 22); }, false, "xSpeed outside -21..21"},
      {"ySpeed past -8", [](Form1& f) { setState(f, "03", 0, -9); }, false, "ySpeed outside -8..8"},
      {"walking right facing left", [](Form1& f) { setState(f, "15", 3); }, false,
       "moving right while facing left"},
      {"walking left facing right", [](Form1& f) { setState(f, "01", -3); }, false,
       "moving left while facing right"},
      {"standing while walking", [](Form1& f) { setState(f, "03", 2); }, false,
       "standing or stance pose while xSpeed is not 0"},
      {"another frame's picture", [](Form1& f) { f.U().setPicture(PictureId::picR5); }, false,
       "U's picture is not the frame its tag names"},
      {"the ball where no jump key showed it", [](Form1& f) { f.OnKeyPress(u' '); }, false,
       "U's picture is not the frame its tag names"},
      {"the ball a jump key showed", [](Form1& f) { f.OnKeyPress(u' '); }, true, ""},
      {"the other facing's ball after a jump key",
       [](Form1& f) { f.U().setPicture(PictureId::picL0); }, true,
       "U's picture is neither its tag's frame nor the ball after a jump key"},
      {"a size other than the picture's", [](Form1& f) { f.U().width = 27; }, false,
       "U's size is not its picture's size"},
      {"U hidden", [](Form1& f) { f.U().Visible = false; }, false, "U is hidden"},
      {"curled into the ball under the ring",
       [](Form1& f) {
         // The tick leaves tag 01 at speed 20 with the ring shown; the key then changes tag and
         // picture together, so no rule is broken.
         setState(f, "05", 21);
         f.OnTick();
         f.OnKeyPress(u'2');
       },
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Form1 form;
    c.change(form);
    EXPECT_EQ(checks::characterFault(form, c.ballMayShow), c.fault);
  }
}

TEST(Form1Invariants, RunTicksEqualsSingleTicks) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 300; ++trial) {
    Form1 a;
    // The index stops at 7, so the string's closing zero is never sent. Digits that appear twice
    // come up twice as often.
    for (int k = 0; k < 30; ++k) a.OnKeyPress(static_cast<std::uint16_t>("6644 g2e"[rng() % 8]));
    Form1 b = a;
    // From 0 to 59 ticks: a walk ends after at most 21 and a glide after 8, so the counts fall
    // before, at and well after the point of rest.
    const std::uint64_t n = rng() % 60;
    runTicks(a, n);
    for (std::uint64_t i = 0; i < n; ++i) b.OnTick();
    ASSERT_EQ(appearanceOf(a), appearanceOf(b));
    ASSERT_EQ(a.U().Tag, b.U().Tag);
    ASSERT_EQ(a.xSpeed, b.xSpeed);
    ASSERT_EQ(a.ySpeed, b.ySpeed);
    ASSERT_EQ(a.shpWarp().bounds(), b.shpWarp().bounds());
  }
}

}  // namespace
}  // namespace zv

// The software renderer: the start frame, clipping, repainting after a change, the speed ring.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>

#include "draw/live_frame.h"
#include "render_fixture.h"

namespace zv {
namespace {

using testing::pictures;
using testing::render;
using testing::renderer;

// The frame that the images alone make: white, with each picture copied in at its place.
Framebuffer imagesOnly(
    std::initializer_list<std::tuple<PictureId, std::int64_t, std::int64_t>> images) {
  Framebuffer fb(Form1::ClientWidth, Form1::ClientHeight);
  for (int y = 0; y < fb.height(); ++y) std::fill(fb.row(y), fb.row(y) + fb.width(), kWhite);
  for (auto [id, left, top] : images) {
    const Picture& pic = pictures().get(id);
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x) {
        const std::int64_t fx = left + x, fy = top + y;
        if (fx >= 0 && fy >= 0 && fx < fb.width() && fy < fb.height())
          fb.row(static_cast<int>(fy))[fx] = pic.at(x, y);
      }
  }
  return fb;
}

// The columns and rows that hold anything but white inside a box.
Rect inkBounds(const Framebuffer& fb, const Rect& box) {
  Rect ink;
  for (std::int64_t y = box.y; y < box.bottom(); ++y)
    for (std::int64_t x = box.x; x < box.right(); ++x)
      if (fb.at(static_cast<int>(x), static_cast<int>(y)) != kWhite)
        ink = unite(ink, Rect{x, y, 1, 1});
  return ink;
}

TEST(Render, StartFrame) {
  const Form1 form;
  const Framebuffer fb = render(form);
  const Framebuffer expected =
      imagesOnly({{PictureId::picR3, 64, 224}, {PictureId::picR4, 0, 352}});
  // Outside the label boxes the frame is exactly the two pictures on white.
  std::vector<Rect> labelBoxes;
  for (const SceneObject& obj : form.objects())
    if (obj.row->kind == ObjectKind::Label) labelBoxes.push_back(obj.bounds());
  for (int y = 0; y < fb.height(); ++y)
    for (int x = 0; x < fb.width(); ++x) {
      bool inLabel = false;
      for (const Rect& box : labelBoxes) inLabel |= !intersect(box, Rect{x, y, 1, 1}).empty();
      if (!inLabel) {
        ASSERT_EQ(fb.at(x, y), expected.at(x, y)) << x << "," << y;
      }
    }
  // Each label's ink lies in its box, flush with the edge its alignment names.
  struct Case {
    const char* label;
    int index;
    bool flushLeft;
    int edge;  // first inked column when flush left, last when flush right
  };
  const Case cases[] = {{"lblRings", kNoIndex, false, 80},
                        {"Label2", kNoIndex, false, 56},
                        {"lblLives", kNoIndex, false, 88},
                        {"lblCharName", kNoIndex, true, 48},
                        {"Label1", 0, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Rect box = form.element(c.label, c.index)->bounds();
    const Rect ink = inkBounds(fb, box);
    ASSERT_FALSE(ink.empty());
    EXPECT_EQ(c.flushLeft ? ink.x : ink.right() - 1, c.edge);
    EXPECT_GE(ink.y, box.y);
  }
  // "RINGS": pure yellow strokes, and a grey-to-black edge from the black copy one pixel to the
  // right. Yellow over anything keeps green above blue; black over white stays grey.
  auto tinted = [&](int x, int y) { return fb.at(x, y).g > fb.at(x, y).b + 8; };
  int yellow = 0, shadow = 0, lastTinted = -1;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 50; ++x) {
      const Rgb p = fb.at(x, y);
      yellow += p == kYellow;
      if (tinted(x, y)) lastTinted = std::max(lastTinted, x);
      if (p != kWhite && !tinted(x, y)) {
        ++shadow;
        EXPECT_TRUE(x > 0 && (tinted(x - 1, y) || (x > 1 && tinted(x - 2, y))))
            << "shadow left of the word at " << x << "," << y;
      }
    }
  EXPECT_GT(yellow, 20);
  EXPECT_GT(shadow, 10);
  EXPECT_EQ(inkBounds(fb, Rect{0, 0, 50, 17}).right() - 1, lastTinted + 1)
      << "the shadow ends one column right of the yellow word";
}

TEST(Render, ClipsAtEveryEdgeAndFarOutside) {
  constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() / 4;
  const std::pair<std::int64_t, std::int64_t> places[] = {
      {-10, 100}, {480, 100}, {200, -30}, {200, 370},   {-20, -25}, {470, 375}, {-26, 100},
      {493, 100}, {200, -40}, {200, 390}, {kFar, kFar}, {-kFar, 3}, {5, -kFar}};
  for (auto [left, top] : places) {
    SCOPED_TRACE(std::to_string(left) + "," + std::to_string(top));
    Form1 form;
    form.U().Left = left;
    form.U().Top = top;
    const Framebuffer fb = render(form);
    Form1 without = form;
    without.U().Visible = false;
    const Framebuffer behind = render(without);
    const Picture& pic = pictures().get(PictureId::picR3);
    for (int y = 0; y < fb.height(); ++y)
      for (int x = 0; x < fb.width(); ++x) {
        const bool inU = x >= left && x - left < pic.width && y >= top && y - top < pic.height;
        ASSERT_EQ(fb.at(x, y), inU ? pic.at(static_cast<int>(x - left), static_cast<int>(y - top))
                                   : behind.at(x, y))
            << x << "," << y;
      }
  }
}

// Draws only the areas a handler changed over the frame from before it, as the game does.
void repaint(Framebuffer& fb, const Form1& form, const SceneAppearance& before) {
  for (const Rect& area : changedAreas(before, appearanceOf(form), fb.bounds()))
    renderer().draw(form, fb, area);
}

TEST(Render, PictureChangeKeepsTheCornerAndRepaintsWhatItUncovered) {
  Form1 form;
  Framebuffer fb = render(form);
  const SceneAppearance before = appearanceOf(form);
  form.OnKeyPress(u' ');  // standing 26x40 -> ball 30x30, same top-left corner
  EXPECT_EQ(form.U().bounds(), (Rect{64, 224, 30, 30}));
  const auto areas = changedAreas(before, appearanceOf(form), fb.bounds());
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0], (Rect{64, 224, 30, 40}));
  repaint(fb, form, before);
  EXPECT_EQ(fb.pixels(), render(form).pixels());
  for (int y = 254; y < 264; ++y)
    for (int x = 64; x < 90; ++x) {
      ASSERT_EQ(fb.at(x, y), kWhite) << "the ten rows U left";
    }
}

TEST(Render, CharacterCoversTheDisplayAndUncoversIt) {
  Form1 form;
  const Framebuffer start = render(form);
  Framebuffer fb = start;
  auto moveTo = [&](std::int64_t left, std::int64_t top) {
    const SceneAppearance before = appearanceOf(form);
    form.U().Left = left;
    form.U().Top = top;
    repaint(fb, form, before);
    ASSERT_EQ(fb.pixels(), render(form).pixels());
  };
  moveTo(30, 355);  // over the life icon and "G. R. V.": U's white background hides them
  const Picture& pic = pictures().get(PictureId::picR3);
  for (int y = 0; y < 35; ++y)
    for (int x = 0; x < pic.width; ++x) {
      ASSERT_EQ(fb.at(30 + x, 355 + y), pic.at(x, y));
    }
  moveTo(64, 224);
  EXPECT_EQ(fb.pixels(), start.pixels());
}

TEST(Render, RingIsDrawnOverTheCharacter) {
  Form1 form;
  testing::setState(form, "05", 21);
  form.OnTick();
  ASSERT_TRUE(form.shpWarp().Visible);
  const Framebuffer fb = render(form);
  const auto outline = ellipseOutline(49, 49);
  const std::int64_t rl = form.shpWarp().Left, rt = form.shpWarp().Top;
  for (const PixelOffset& p : outline) {
    ASSERT_EQ(fb.at(static_cast<int>(rl + p.x), static_cast<int>(rt + p.y)), kLightGrey);
  }
  // Inside the circle U's picture shows unchanged wherever the outline does not fall.
  const SceneObject& u = form.U();
  const Picture& pic = pictures().get(u.Picture);
  int seen = 0;
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x) {
      const PixelOffset rel{static_cast<int>(u.Left + x - rl), static_cast<int>(u.Top + y - rt)};
      if (std::find(outline.begin(), outline.end(), rel) != outline.end()) continue;
      ASSERT_EQ(fb.at(static_cast<int>(u.Left + x), static_cast<int>(u.Top + y)), pic.at(x, y));
      ++seen;
    }
  EXPECT_GT(seen, 0);
}

TEST(Render, RingOutlineIsAThinSymmetricCircle) {
  const auto outline = ellipseOutline(49, 49);
  std::vector<std::vector<bool>> on(49, std::vector<bool>(49, false));
  for (const PixelOffset& p : outline) on[p.y][p.x] = true;
  for (int y = 0; y < 49; ++y)
    for (int x = 0; x < 49; ++x) {
      ASSERT_EQ(on[y][x], on[y][48 - x]);
      ASSERT_EQ(on[y][x], on[48 - y][x]);
      ASSERT_EQ(on[y][x], on[x][y]);
      if (x < 48 && y < 48) {
        ASSERT_FALSE(on[y][x] && on[y][x + 1] && on[y + 1][x] && on[y + 1][x + 1]) << "not 1 px";
      }
    }
  for (int i : {0, 48}) {
    EXPECT_TRUE(on[24][i]);
    EXPECT_TRUE(on[i][24]);
  }
  EXPECT_FALSE(on[24][24]);
  EXPECT_FALSE(on[0][0]);
}

// Whatever the events, the game's live frame (redrawing only the changed areas) stays equal to
// a full redraw, and what it reports as changed covers every pixel that changed.
TEST(Render, LiveFrameMatchesFullRender) {
  std::mt19937 rng(7);
  const char keys[] = {'6', '6', '6', '4', '4', '4', ' ', 'g', '2', 'e', 'x'};
  LiveFrame live(renderer());
  live.takeChangedAreas();
  Framebuffer presented = live.frame();  // what the window shows: only reported areas copied
  for (int step = 0; step < 3000; ++step) {
    if (rng() % 3 == 0)
      live.tick();
    else
      live.key(static_cast<std::uint16_t>(keys[rng() % sizeof keys]));
    for (const Rect& a : live.takeChangedAreas())
      for (std::int64_t y = a.y; y < a.bottom(); ++y)
        std::copy(live.frame().row(static_cast<int>(y)) + a.x,
                  live.frame().row(static_cast<int>(y)) + a.right(),
                  presented.row(static_cast<int>(y)) + a.x);
    if (step % 50 == 0) {
      ASSERT_EQ(live.frame().pixels(), render(live.form()).pixels()) << step;
      ASSERT_EQ(presented.pixels(), live.frame().pixels()) << step;
    }
  }
  EXPECT_EQ(presented.pixels(), render(live.form()).pixels());
}

TEST(Render, LargerFrameShowsBackgroundBeyondTheClientArea) {
  const Form1 form;
  Framebuffer big(800, 600);
  renderer().drawAll(form, big);
  const Framebuffer normal = render(form);
  for (int y = 0; y < big.height(); ++y)
    for (int x = 0; x < big.width(); ++x)
      ASSERT_EQ(big.at(x, y), x < normal.width() && y < normal.height() ? normal.at(x, y) : kWhite);
}

// A window enlarged to a huge size and back must not keep the memory of the huge frame.
TEST(Render, ShrunkFrameHoldsOnlyItsOwnPixels) {
  LiveFrame live(renderer());
  live.resize(3000, 2000);
  live.resize(Form1::ClientWidth, Form1::ClientHeight);
  const std::size_t pixels = std::size_t{Form1::ClientWidth} * Form1::ClientHeight;
  EXPECT_EQ(live.frame().pixels().capacity(), pixels);
  EXPECT_EQ(live.frame().pixels(), render(live.form()).pixels());
}

// ---- drawing into 32-bit XRGB memory a backend shows as it is --------------------------------

constexpr std::uint8_t kUntouched = 0xEE;

// XRGB memory of width x height pixels with padded rows, every byte kUntouched.
struct XrgbMemory {
  XrgbMemory(int width, int height)
      : bytes(stride(width) * static_cast<std::size_t>(height), kUntouched),
        image{bytes.data(), width, height, stride(width)} {}
  static std::size_t stride(int width) { return static_cast<std::size_t>(width) * 4 + 12; }
  // Pixel (x, y) as the renderer wrote it, or nullopt where it is untouched.
  std::optional<Rgb> at(int x, int y) const {
    const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * image.bytesPerLine +
                            static_cast<std::size_t>(x) * 4;
    if (p[0] == kUntouched && p[1] == kUntouched && p[2] == kUntouched && p[3] == kUntouched)
      return std::nullopt;
    EXPECT_EQ(p[3], 0) << "the padding byte of " << x << "," << y;
    return Rgb{p[2], p[1], p[0]};
  }
  std::vector<std::uint8_t> bytes;
  XrgbImage image;
};

// Every pixel of the memory is the framebuffer's inside `area` and untouched outside it (the
// pixels of the framebuffer beyond the memory are not compared).
void expectSamePixels(const XrgbMemory& memory, const Framebuffer& expected, const Rect& area) {
  for (int y = 0; y < memory.image.height; ++y)
    for (int x = 0; x < memory.image.width; ++x) {
      const std::optional<Rgb> got = memory.at(x, y);
      if (!intersect(area, Rect{x, y, 1, 1}).empty()) {
        ASSERT_TRUE(got.has_value()) << "not drawn: " << x << "," << y;
        ASSERT_EQ(*got, expected.at(x, y)) << x << "," << y;
      } else {
        ASSERT_FALSE(got.has_value()) << "drawn outside the area: " << x << "," << y;
      }
    }
}

// The renderer's two targets give the same pixels: scenes with pictures, labels in the desktop's
// colours and the ring, areas inside, across the edges and outside, memory as large as the frame
// and smaller.
TEST(Render, XrgbMemoryGetsTheFramebuffersPixels) {
  Form1 ring;  // at top speed the ring shows around the character
  testing::setState(ring, "05", 21);
  ring.OnTick();
  ASSERT_TRUE(ring.shpWarp().Visible);
  const Rect ringBox = ring.shpWarp().bounds();
  Form1 offEdge;
  offEdge.U().Left = Form1::ClientWidth - 10;
  offEdge.U().Top = -12;
  const DesktopColours dark{Rgb{30, 40, 50}, Rgb{250, 240, 10}};
  struct Case {
    const char* what;
    const Form1* form;
    DesktopColours colours;
    Rect area;
    int width;
    int height;
  };
  const Form1 start;
  const int w = Form1::ClientWidth;
  const int h = Form1::ClientHeight;
  const Case cases[] = {
      {"the start frame, whole", &start, {}, {0, 0, w, h}, w, h},
      {"the labels in the desktop's colours", &start, dark, {0, 0, w, h}, w, h},
      {"the ring over the character", &ring, {}, {ringBox.x - 5, ringBox.y + 10, 40, 60}, w, h},
      {"the character cut by the right and top edges", &offEdge, dark, {w - 40, 0, 60, 50}, w, h},
      {"an area over every edge", &ring, dark, {-20, -20, w + 40, h + 40}, w, h},
      {"an area outside the frame", &start, {}, {w + 5, 0, 10, 10}, w, h},
      {"memory smaller than the frame", &ring, dark, {0, 0, w, h}, 320, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Framebuffer expected(w, h);
    renderer().drawAll(*c.form, expected, c.colours);
    XrgbMemory memory(c.width, c.height);
    renderer().draw(*c.form, memory.image, c.area, c.colours);
    expectSamePixels(memory, expected, intersect(c.area, Rect{0, 0, c.width, c.height}));
  }
}

// The live frame without pixels of its own, as a backend that draws into its image runs it:
// only the reported areas drawn into the shown memory keep it equal to a full redraw, and
// pixels kept again are the frame's.
TEST(Render, LiveFrameWithoutPixelsDrawsTheReportedAreasIntoTheBackendsMemory) {
  std::mt19937 rng(11);
  const char keys[] = {'6', '6', '6', '4', '4', '4', ' ', 'g', '2', 'e', 'x'};
  LiveFrame live(renderer());
  live.keepPixels(false);
  EXPECT_EQ(live.frame().pixels().capacity(), 0u) << "the frame's memory is given back";
  EXPECT_EQ(live.bounds(), (Rect{0, 0, Form1::ClientWidth, Form1::ClientHeight}));
  XrgbMemory shown(Form1::ClientWidth, Form1::ClientHeight);
  auto present = [&] {
    for (const Rect& a : live.takeChangedAreas()) live.drawInto(a, shown.image);
  };
  present();  // the whole frame, pending from the start
  for (int step = 0; step < 1500; ++step) {
    // Several handlers between two presents, as when keys arrive in one read.
    for (int n = static_cast<int>(rng() % 3); n >= 0; --n) {
      if (rng() % 3 == 0)
        live.tick();
      else
        live.key(static_cast<std::uint16_t>(keys[rng() % sizeof keys]));
    }
    present();
    if (step % 100 == 0) {
      SCOPED_TRACE(step);
      expectSamePixels(shown, render(live.form()), live.bounds());
    }
  }
  expectSamePixels(shown, render(live.form()), live.bounds());
  live.keepPixels(true);
  EXPECT_EQ(live.takeChangedAreas(), std::vector<Rect>{live.bounds()});
  EXPECT_EQ(live.frame().pixels(), render(live.form()).pixels());
}

}  // namespace
}  // namespace zv

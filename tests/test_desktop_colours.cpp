// The desktop's colour roles: a window background that is not white and a window text colour
// that is not black, as a Windows desktop may give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>

#include "draw/live_frame.h"
#include "render_fixture.h"

namespace zv {
namespace {

using testing::pictures;
using testing::renderer;
using testing::setState;

Framebuffer renderWith(const Form1& form, const DesktopColours& colours, int w = Form1::ClientWidth,
                       int h = Form1::ClientHeight) {
  Framebuffer fb(w, h);
  renderer().drawAll(form, fb, colours);
  return fb;
}

bool inside(const Rect& r, int x, int y) {
  return !intersect(r, Rect{x, y, 1, 1}).empty();
}

// What a pixel that black ink covers with some coverage on white (`plain`, a grey) becomes
// when the same coverage of `ink` goes over `background`; true within rounding.
bool sameCoverage(Rgb now, Rgb plain, Rgb background, Rgb ink) {
  const int a = 255 - plain.r;  // the coverage the plain render shows
  auto near = [a](int got, int bg, int fg) {
    const int want = bg + ((fg - bg) * a + (fg > bg ? 127 : -127)) / 255;
    return got >= want - 2 && got <= want + 2;
  };
  return near(now.r, background.r, ink.r) && near(now.g, background.g, ink.g) &&
         near(now.b, background.b, ink.b);
}

bool neutral(Rgb p) {
  return p.r == p.g && p.g == p.b;
}

struct ColourCase {
  const char* name;
  DesktopColours colours;
};
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << c.name;
}

// None of these backgrounds is white and none of the text colours black, so a picture's white
// or the black shadow of "RINGS" cannot pass for a role colour.
const ColourCase kColourCases[] = {
    {"classic grey, navy text", {Rgb{192, 192, 192}, Rgb{0, 0, 128}}},
    {"dark, light text", {Rgb{32, 32, 48}, Rgb{240, 240, 200}}},
    {"cream, red text", {Rgb{255, 251, 240}, Rgb{200, 0, 0}}},
};

// Poses that put each of the character's pictures on screen, one over the life icon.
struct PoseCase {
  const char* tag;
  std::int64_t left;
  std::int64_t top;
};
const PoseCase kPoses[] = {{"03", 64, 224},  {"05", 200, 100}, {"01", 300, 150}, {"00", 10, 340},
                           {"04", 400, 300}, {"13", 64, 224},  {"15", 1, 1},     {"11", 250, 20},
                           {"10", 450, 350}, {"14", 120, 180}};

class DesktopColoursTest : public ::testing::TestWithParam<ColourCase> {};

// Every shown image covers its whole rectangle with its own pixels, its white background
// included; everything outside the images and labels is the window colour.
TEST_P(DesktopColoursTest, EveryShownPictureIsAFullRectangle) {
  const DesktopColours colours = GetParam().colours;
  for (const PoseCase& pose : kPoses) {
    SCOPED_TRACE(pose.tag);
    Form1 form;
    setState(form, pose.tag);
    form.U().Left = pose.left;
    form.U().Top = pose.top;
    const Framebuffer fb = renderWith(form, colours);
    std::vector<Rect> images, labels;
    for (const SceneObject& obj : form.objects()) {
      if (obj.row->kind == ObjectKind::Label) labels.push_back(obj.bounds());
      if (obj.row->kind == ObjectKind::Image && obj.Visible) images.push_back(obj.bounds());
    }
    // U is the frontmost shown image: all of it is its picture.
    const Picture& pic = pictures().get(form.U().Picture);
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x) {
        const std::int64_t fx = pose.left + x, fy = pose.top + y;
        if (fx < 0 || fy < 0 || fx >= fb.width() || fy >= fb.height()) continue;
        ASSERT_EQ(fb.at(static_cast<int>(fx), static_cast<int>(fy)), pic.at(x, y))
            << "U's picture at " << x << "," << y;
      }
    // The life icon shows wherever U does not cover it.
    const SceneObject& icon = *form.element("imgLifeIcn", kNoIndex);
    const Picture& iconPic = pictures().get(icon.Picture);
    for (int y = 0; y < iconPic.height; ++y)
      for (int x = 0; x < iconPic.width; ++x) {
        const int fx = static_cast<int>(icon.Left) + x, fy = static_cast<int>(icon.Top) + y;
        if (!inside(form.U().bounds(), fx, fy)) {
          ASSERT_EQ(fb.at(fx, fy), iconPic.at(x, y)) << "life icon at " << x << "," << y;
        }
      }
    for (int y = 0; y < fb.height(); ++y)
      for (int x = 0; x < fb.width(); ++x) {
        const bool covered = std::any_of(images.begin(), images.end(),
                                         [&](const Rect& r) { return inside(r, x, y); }) ||
                             std::any_of(labels.begin(), labels.end(),
                                         [&](const Rect& r) { return inside(r, x, y); });
        if (!covered) {
          ASSERT_EQ(fb.at(x, y), colours.window) << "background at " << x << "," << y;
        }
      }
  }
}

// The four window-text labels take the text colour with the same strokes as black on white;
// "RINGS" keeps its yellow and its black shadow whatever the roles are.
TEST_P(DesktopColoursTest, LabelsUseTheTextRoleAndRingsKeepsItsOwnColours) {
  const DesktopColours colours = GetParam().colours;
  const Form1 form;
  const Framebuffer plain = renderWith(form, DesktopColours{});
  const Framebuffer fb = renderWith(form, colours);
  struct LabelCase {
    const char* name;
    int index;
  };
  const LabelCase textRole[] = {{"lblRings", kNoIndex},
                                {"Label2", kNoIndex},
                                {"lblLives", kNoIndex},
                                {"lblCharName", kNoIndex}};
  for (const LabelCase& c : textRole) {
    SCOPED_TRACE(c.name);
    const Rect box = form.element(c.name, c.index)->bounds();
    int solid = 0;
    for (auto y = box.y; y < box.bottom(); ++y)
      for (auto x = box.x; x < box.right(); ++x) {
        const Rgb was = plain.at(static_cast<int>(x), static_cast<int>(y));
        const Rgb now = fb.at(static_cast<int>(x), static_cast<int>(y));
        ASSERT_TRUE(neutral(was)) << "black on white at " << x << "," << y;
        if (was == kWhite) {
          ASSERT_EQ(now, colours.window) << x << "," << y;
        } else {
          ASSERT_TRUE(sameCoverage(now, was, colours.window, colours.windowText))
              << "stroke pixel at " << x << "," << y;
          solid += was == kBlack;
        }
      }
    EXPECT_GT(solid, 0) << "no pixel in the full text colour";
  }
  const Rect rings = form.element("Label1", 1)->bounds();
  const Rect both = unite(form.element("Label1", 0)->bounds(), rings);
  int yellow = 0, shadow = 0;
  for (auto y = both.y; y < both.bottom(); ++y)
    for (auto x = both.x; x < both.right(); ++x) {
      const Rgb was = plain.at(static_cast<int>(x), static_cast<int>(y));
      const Rgb now = fb.at(static_cast<int>(x), static_cast<int>(y));
      if (was == Rgb{255, 255, 0}) {
        ASSERT_EQ(now, was) << "yellow stroke at " << x << "," << y;
        ++yellow;
      } else if (was == kWhite) {
        ASSERT_EQ(now, colours.window) << x << "," << y;
      } else if (neutral(was)) {  // the shadow alone, in black whatever the text role is
        ASSERT_TRUE(sameCoverage(now, was, colours.window, kBlack))
            << "shadow at " << x << "," << y;
        ++shadow;
      }
    }
  EXPECT_GT(yellow, 0);
  EXPECT_GT(shadow, 0);
}

// A change of the roles while running redraws the whole frame in the new colours, and the
// area a maximized window adds shows the new background.
TEST_P(DesktopColoursTest, LiveFrameRedrawsEverythingWhenTheRolesChange) {
  const DesktopColours colours = GetParam().colours;
  LiveFrame live(renderer());
  live.key('6');
  live.tick();
  live.resize(800, 600);
  live.takeChangedAreas();
  live.setColours(colours);
  EXPECT_EQ(live.takeChangedAreas(), std::vector<Rect>{live.frame().bounds()});
  EXPECT_EQ(live.frame().pixels(), renderWith(live.form(), colours, 800, 600).pixels());
  EXPECT_EQ(live.frame().at(700, 500), colours.window);
  live.setColours(colours);
  EXPECT_TRUE(live.takeChangedAreas().empty()) << "the same roles again need no redraw";
}

INSTANTIATE_TEST_SUITE_P(Roles, DesktopColoursTest, ::testing::ValuesIn(kColourCases),
                         [](const ::testing::TestParamInfo<ColourCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
}  // namespace zv

// The scene at start: every object, its set membership, place, size, visibility and order.
#include <gtest/gtest.h>

#include <set>

#include "draw/font.h"
#include "game/form1.h"

namespace zv {
namespace {

// Checks a newly built Form1 before anything has moved it, then the static data behind it. Objects
// are looked up by name and index, with kNoIndex for those outside an indexed set, and a lookup
// that finds nothing gives null. The stacking and caption tests need no form: one compares slots
// from findSlot, the other measures the captions in kSceneTable with the label font.
TEST(Scene, IndexedSetsHaveExactlyTheirElements) {
  const Form1 form;
  struct Set {
    std::string_view name;
    std::set<int> indices;
  };
  const Set sets[] = {{"imgPlayR", {0, 1, 2, 3, 4, 5}},
                      {"imgPlayL", {0, 1, 2, 3, 4, 5}},
                      {"imgGarvR", {0, 1, 2, 3, 4, 5}},
                      {"imgGarvL", {0, 1, 2, 3, 4, 5}},
                      {"Pwrup", {0, 1, 2, 3}},
                      {"Label1", {0, 1}},
                      {"Spare1", {1}},
                      {"Spare2", {1}}};
  // The range goes one past the largest index, 5, and one below 0. It also probes the gap in
  // Spare1 and Spare2, which have an element 1 but no 0.
  for (const Set& s : sets)
    for (int i = -1; i <= 6; ++i)
      EXPECT_EQ(form.element(s.name, i) != nullptr, s.indices.count(i) == 1)
          << s.name << "(" << i << ")";
  EXPECT_EQ(form.element("U", kNoIndex), &form.U());
  EXPECT_EQ(form.element("U", 0), nullptr);
}

TEST(Scene, StartValues) {
  const Form1 form;
  EXPECT_EQ(form.U().Left, 64);
  EXPECT_EQ(form.U().Top, 224);
  EXPECT_EQ(form.U().width, 26);
  EXPECT_EQ(form.U().height, 40);
  EXPECT_EQ(form.U().Tag, "03");
  EXPECT_EQ(form.U().Picture, PictureId::picR3);
  EXPECT_TRUE(form.U().Visible);
  EXPECT_EQ(form.xSpeed, 0);
  EXPECT_EQ(form.ySpeed, 0);
  EXPECT_EQ(form.Timer1.Interval, 90);
  EXPECT_TRUE(form.Timer1.Enabled);
  EXPECT_TRUE(form.CanJump());
  const SceneObject& ring = form.shpWarp();
  EXPECT_EQ(ring.bounds(), (Rect{336, 72, 49, 49}));
  EXPECT_FALSE(ring.Visible);

  // Shown at start: U, the life icon and the six labels; the other 32 images are hidden.
  std::set<std::string> shown;
  int hiddenImages = 0;
  for (const SceneObject& obj : form.objects()) {
    // An index is appended to the name, so the elements Label1(0) and Label1(1) appear as Label10
    // and Label11 in the expected set below.
    if (obj.Visible)
      shown.insert(std::string(obj.row->name) +
                   (obj.row->index >= 0 ? std::to_string(obj.row->index) : ""));
    if (!obj.Visible && obj.row->kind == ObjectKind::Image) ++hiddenImages;
    if (obj.row->kind == ObjectKind::Image) {
      EXPECT_EQ(obj.width, pictureInfo(obj.Picture).width) << obj.row->name;
      EXPECT_EQ(obj.height, pictureInfo(obj.Picture).height) << obj.row->name;
    }
  }
  EXPECT_EQ(shown, (std::set<std::string>{"U", "imgLifeIcn", "lblRings", "Label2", "lblLives",
                                          "lblCharName", "Label10", "Label11"}));
  EXPECT_EQ(hiddenImages, 32);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(form.element("Pwrup", i)->Tag, "1");
}

TEST(Scene, StackingOrderOfTheShownObjects) {
  // Front to back: ring, U, then the display's labels and icon in this order.
  const std::vector<std::pair<std::string_view, int>> order = {
      {"shpWarp", kNoIndex},    {"U", kNoIndex},        {"lblRings", kNoIndex},
      {"Label2", kNoIndex},     {"lblLives", kNoIndex}, {"lblCharName", kNoIndex},
      {"imgLifeIcn", kNoIndex}, {"Label1", 0},          {"Label1", 1}};
  // A smaller slot is nearer the front. Comparing neighbours is enough, since the order of all
  // pairs follows from it.
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_LT(findSlot(order[i - 1].first, order[i - 1].second),
              findSlot(order[i].first, order[i].second))
        << order[i].first;
}

TEST(Scene, EveryCaptionFitsItsBox) {
  const BakedFont& font = labelFont();
  EXPECT_EQ(font.pixelSize, 13);
  for (const SceneRow& row : kSceneTable) {
    if (row.kind != ObjectKind::Label) continue;
    SCOPED_TRACE(std::string(row.name));
    const InkSpan ink = measureInk(font, row.caption);
    EXPECT_GT(ink.end - ink.begin, 0);
    EXPECT_LE(ink.end - ink.begin, row.width);
    // Both start at 0 and only grow, so top stays 0 unless a glyph rises above the ascender. With
    // an ascender of 12, a glyph with top 7 and height 10 ends at row 12 - 7 + 10 = 15.
    int bottom = 0, top = 0;
    for (char c : row.caption) {
      const Glyph* g = font.find(c);
      // Has to stop the test here, because g is dereferenced next.
      ASSERT_NE(g, nullptr);
      if (g->height == 0) continue;
      top = std::max(top, g->top - font.ascender);  // rows above the box's top edge
      bottom = std::max(bottom, font.ascender - g->top + g->height);
    }
    EXPECT_LE(top, 0);
    EXPECT_LE(bottom, row.height);
  }
}

}  // namespace
}  // namespace zv

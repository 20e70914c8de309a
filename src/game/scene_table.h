// The scene table: every drawn object of the window with its values at start, in stacking order.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pictures/geometry.h"
#include "pictures/pictures.h"

namespace zv {

enum class ObjectKind : std::uint8_t { Image, Label, Oval };
enum class Align : std::uint8_t { Left, Right };

// Where a label's text colour comes from: its own row, or the desktop's window text colour
// (which the platform supplies; black where a desktop has no colour roles).
enum class ColourRole : std::uint8_t { Own, WindowText };
inline constexpr Rgb kYellow{255, 255, 0};
inline constexpr Rgb kLightGrey{192, 192, 192};

inline constexpr int kNoIndex = -1;  // the object is not an element of an indexed set

// One object at start. Images take width and height from their picture; labels and the oval
// carry their box size here. Colour is a label's text colour or the oval's outline colour.
struct SceneRow {
  std::string_view name;
  int index;
  ObjectKind kind;
  int left;
  int top;
  int width;
  int height;
  bool visible;
  PictureId picture;         // images only
  std::string_view caption;  // labels only
  std::string_view tag;      // images only
  Rgb colour;                // a label's own text colour or the oval's outline colour
  ColourRole role;           // labels only: whether `colour` or the desktop's text colour applies
  Align align;
};

namespace scene_rows {
using enum ObjectKind;
using enum PictureId;
constexpr SceneRow image(std::string_view name, int index, int left, int top, PictureId pic,
                         bool visible = false, std::string_view tag = "") {
  return {name,    index, Image, left, top,    pictureInfo(pic).width, pictureInfo(pic).height,
          visible, pic,   "",    tag,  kBlack, ColourRole::Own,        Align::Left};
}
constexpr SceneRow label(std::string_view name, int index, int left, int top, int width, int height,
                         std::string_view caption, Rgb colour, Align align) {
  return {name, index, Label,   left, top,    width,           height,
          true, picR0, caption, "",   colour, ColourRole::Own, align};
}
// A label drawn in the desktop's window text colour.
constexpr SceneRow label(std::string_view name, int index, int left, int top, int width, int height,
                         std::string_view caption, ColourRole role, Align align) {
  SceneRow row = label(name, index, left, top, width, height, caption, kBlack, align);
  row.role = role;
  return row;
}
}  // namespace scene_rows

// Front (first row) to back (last row): where two shown objects overlap, the earlier row is
// drawn over the later one.
inline constexpr std::array<SceneRow, 41> kSceneTable = [] {
  using namespace scene_rows;
  return std::array<SceneRow, 41>{{
      {"shpWarp", kNoIndex, Oval, 336, 72, 49, 49, false, picR0, "", "", kLightGrey,
       ColourRole::Own, Align::Left},
      image("imgPlayR", 5, 264, 8, picR5),
      image("imgPlayL", 5, 264, 56, picL5),
      image("imgGarvR", 1, 296, 288, picGarvR1),
      image("imgGarvL", 1, 296, 336, picGarvL1),
      image("imgPlayL", 1, 128, 56, picL1),
      image("imgPlayR", 1, 128, 8, picR1),
      image("imgGarvL", 5, 432, 336, picL5),
      image("imgGarvR", 5, 432, 288, picR5),
      image("imgPlayR", 0, 96, 8, picR0),
      image("imgPlayR", 2, 160, 8, picR2),
      image("imgPlayR", 3, 192, 8, picR3),
      image("imgPlayR", 4, 224, 8, picR4),
      image("imgPlayL", 4, 224, 56, picL4),
      image("imgPlayL", 0, 96, 56, picL0),
      image("imgPlayL", 2, 160, 56, picL2),
      image("imgPlayL", 3, 192, 56, picL3),
      image("Pwrup", 3, 48, 24, picPowerUp, false, "1"),
      image("Pwrup", 2, 32, 24, picPowerUp, false, "1"),
      image("Pwrup", 1, 16, 24, picPowerUp, false, "1"),
      image("Pwrup", 0, 0, 24, picPowerUp, false, "1"),
      image("imgGarvLife", kNoIndex, 240, 336, picGarvLife),
      image("U", kNoIndex, 64, 224, picR3, true, "03"),
      image("imgShield", kNoIndex, 240, 304, picPowerUp),
      label("lblRings", kNoIndex, 48, 0, 33, 17, "0", ColourRole::WindowText, Align::Right),
      label("Label2", kNoIndex, 40, 368, 17, 17, "x", ColourRole::WindowText, Align::Right),
      label("lblLives", kNoIndex, 64, 368, 25, 17, "3", ColourRole::WindowText, Align::Right),
      label("lblCharName", kNoIndex, 48, 352, 57, 17, "G. R. V.", ColourRole::WindowText,
            Align::Left),
      image("imgLifeIcn", kNoIndex, 0, 352, picR4, true),
      label("Label1", 0, 0, 0, 49, 17, "RINGS", kYellow, Align::Left),
      label("Label1", 1, 1, 0, 49, 17, "RINGS", kBlack, Align::Left),
      image("imgGarvL", 3, 360, 336, picL3),
      image("imgGarvL", 2, 328, 336, picL2),
      image("Spare2", 1, 344, 192, picSpare2),
      image("imgGarvL", 0, 264, 336, picL0),
      image("imgGarvL", 4, 392, 336, picL4),
      image("imgGarvR", 4, 392, 288, picR4),
      image("imgGarvR", 3, 360, 288, picR3),
      image("imgGarvR", 2, 328, 288, picR2),
      image("Spare1", 1, 344, 144, picSpare1),
      image("imgGarvR", 0, 264, 288, picR0),
  }};
}();
inline constexpr std::size_t kSceneObjectCount = kSceneTable.size();
static_assert(kSceneObjectCount == 41, "the window draws exactly 41 objects");

// Position of an object in kSceneTable; -1 when the table has no such object.
constexpr int findSlot(std::string_view name, int index) {
  for (std::size_t i = 0; i < kSceneTable.size(); ++i)
    if (kSceneTable[i].name == name && kSceneTable[i].index == index) return static_cast<int>(i);
  return -1;
}

constexpr int countKind(ObjectKind kind) {
  int n = 0;
  for (const SceneRow& row : kSceneTable) n += row.kind == kind;
  return n;
}
static_assert(countKind(ObjectKind::Image) == 34 && countKind(ObjectKind::Label) == 6 &&
              countKind(ObjectKind::Oval) == 1);

// Slots the logic and the renderer reach directly.
inline constexpr int kSlotShpWarp = findSlot("shpWarp", kNoIndex);
inline constexpr int kSlotU = findSlot("U", kNoIndex);
inline constexpr std::array<int, 6> kSlotsPlayR{findSlot("imgPlayR", 0), findSlot("imgPlayR", 1),
                                                findSlot("imgPlayR", 2), findSlot("imgPlayR", 3),
                                                findSlot("imgPlayR", 4), findSlot("imgPlayR", 5)};
inline constexpr std::array<int, 6> kSlotsPlayL{findSlot("imgPlayL", 0), findSlot("imgPlayL", 1),
                                                findSlot("imgPlayL", 2), findSlot("imgPlayL", 3),
                                                findSlot("imgPlayL", 4), findSlot("imgPlayL", 5)};
static_assert(kSlotShpWarp == 0 && kSlotU == 22);
static_assert(findSlot("Spare1", 0) == -1 && findSlot("Spare2", 0) == -1);

}  // namespace zv

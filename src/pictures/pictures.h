// The catalogue of the 18 built-in pictures: their ids, sizes and decoded pixels.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/geometry.h"

namespace zv {

// Picture ids in catalogue order; the value indexes every per-picture table.
enum class PictureId : std::uint8_t {
  picR0,
  picR1,
  picR2,
  picR3,
  picR4,
  picR5,
  picL0,
  picL1,
  picL2,
  picL3,
  picL4,
  picL5,
  picGarvR1,
  picGarvL1,
  picSpare1,
  picSpare2,
  picPowerUp,
  picGarvLife,
};
inline constexpr int kPictureCount = 18;

struct PictureInfo {
  PictureId id;
  std::string_view name;  // also the asset's file name without ".bmp"
  int width;
  int height;
};

// Fixed facts about every picture, in PictureId order. The decoded files must agree with them.
inline constexpr std::array<PictureInfo, kPictureCount> kPictureInfo{{
    {PictureId::picR0, "picR0", 30, 30},
    {PictureId::picR1, "picR1", 29, 35},
    {PictureId::picR2, "picR2", 24, 45},
    {PictureId::picR3, "picR3", 26, 40},
    {PictureId::picR4, "picR4", 38, 36},
    {PictureId::picR5, "picR5", 35, 36},
    {PictureId::picL0, "picL0", 30, 30},
    {PictureId::picL1, "picL1", 29, 35},
    {PictureId::picL2, "picL2", 24, 45},
    {PictureId::picL3, "picL3", 26, 40},
    {PictureId::picL4, "picL4", 38, 36},
    {PictureId::picL5, "picL5", 35, 36},
    {PictureId::picGarvR1, "picGarvR1", 37, 34},
    {PictureId::picGarvL1, "picGarvL1", 37, 34},
    {PictureId::picSpare1, "picSpare1", 32, 35},
    {PictureId::picSpare2, "picSpare2", 32, 35},
    {PictureId::picPowerUp, "picPowerUp", 18, 16},
    {PictureId::picGarvLife, "picGarvLife", 16, 16},
}};

constexpr const PictureInfo& pictureInfo(PictureId id) {
  return kPictureInfo[static_cast<std::size_t>(id)];
}

constexpr bool checkPictureTable() {
  for (std::size_t i = 0; i < kPictureInfo.size(); ++i)
    if (static_cast<std::size_t>(kPictureInfo[i].id) != i) return false;
  return true;
}
static_assert(checkPictureTable(), "kPictureInfo rows must follow PictureId order");

// An immutable rectangle of opaque colours, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // width * height, row-major from the top-left pixel

  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  const Rgb* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width; }
  friend bool operator==(const Picture&, const Picture&) = default;
};

// The left-right mirror: column x of the result is column width-1-x of the source.
Picture mirrored(const Picture& source);

// All 18 pictures, decoded once from the BMP files built into the program.
class PictureCatalogue {
 public:
  // Decodes the embedded files. Called once at start, before anything is drawn; throws
  // std::runtime_error if a built-in file is malformed or disagrees with kPictureInfo, which
  // would be a build fault.
  static PictureCatalogue fromEmbeddedFiles();

  // Decodes the given files, one per picture in PictureId order (tests and tools use this).
  static PictureCatalogue fromFiles(
      const std::array<std::span<const std::uint8_t>, kPictureCount>& files);

  const Picture& get(PictureId id) const { return pictures_[static_cast<std::size_t>(id)]; }

 private:
  std::array<Picture, kPictureCount> pictures_;
};

// The stored BMP bytes of each picture as built into the program, in PictureId order.
const std::array<std::span<const std::uint8_t>, kPictureCount>& embeddedPictureFiles();

}  // namespace zv

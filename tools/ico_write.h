// A minimal Windows icon (.ico) writer: one 32-bit image with alpha per size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zv::ico {

struct IconImage {
  int size;                             // size x size pixels, 1 to 256
  std::span<const std::uint32_t> argb;  // 0xAARRGGBB, rows from the top
};

// The .ico file holding `images` in the given order: each a BITMAPINFOHEADER, bottom-up BGRA
// rows and the 1-bit AND mask (set where a pixel is fully transparent) for old readers.
std::vector<std::uint8_t> encode(std::span<const IconImage> images);

}  // namespace zv::ico

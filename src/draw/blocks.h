// The frame's pixels written as s x s blocks of 16- or 32-bit device pixels, nearest neighbour,
// never smoothed: one template over the pixel type and the colour-to-pixel function, which the
// XRGB images (writeScaledXrgb) and the X11 backend's visual layouts (x11::PixelConverter) both
// take, at every scale.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "draw/framebuffer.h"

namespace zv {

// The device pixels that the blocks of `area` (game pixels, clipped to the frame) cover at
// `scale`, clipped to a destination of width x height device pixels; empty when none.
Rect scaledArea(const Rect& area, const Rect& frame, int scale, int width, int height);

namespace blocks {

template <typename Pixel>
void put(std::uint8_t* dst, Pixel v) {
  std::memcpy(dst, &v, sizeof v);
}

// Device columns [x0, x1) of one row of blocks from the game row `src`. x0 is where a block
// begins (a multiple of s); x1 may cut the last block. At s = 2, the common scale, each game
// pixel is one store of two device pixels.
template <typename Pixel, typename ToPixel>
void row(const Rgb* src, int scale, int x0, int x1, std::uint8_t* dst, const ToPixel& toPixel) {
  int x = x0;
  int gameX = x0 / scale;
  if (scale == 1) {
    for (; x < x1; ++x, dst += sizeof(Pixel)) put(dst, static_cast<Pixel>(toPixel(src[x])));
    return;
  }
  if (scale == 2) {
    using Pair = std::conditional_t<sizeof(Pixel) == 4, std::uint64_t, std::uint32_t>;
    for (; x + 2 <= x1; x += 2, dst += sizeof(Pair)) {
      const auto v = static_cast<Pair>(static_cast<Pixel>(toPixel(src[gameX++])));
      put(dst, static_cast<Pair>(v | (v << (8 * sizeof(Pixel)))));
    }
    if (x < x1) put(dst, static_cast<Pixel>(toPixel(src[gameX])));
    return;
  }
  for (; x < x1; ++gameX) {
    const auto v = static_cast<Pixel>(toPixel(src[gameX]));
    for (const int end = std::min(x1, (gameX + 1) * scale); x < end; ++x, dst += sizeof(Pixel))
      put(dst, v);
  }
}

}  // namespace blocks

// Writes the blocks of the frame's pixels in `area` at `scale` >= 1 into an image of width x
// height device pixels of type Pixel (16 or 32 bits, each toPixel(colour)), rows `bytesPerLine`
// apart from `image`: game pixel (x, y) becomes the device pixels [s x, s x + s) x
// [s y, s y + s). One device row is made from each game row, then copied to the other rows of
// its blocks. Nothing outside the returned rectangle (scaledArea()) is written, so an image
// smaller than s times the frame is safe.
template <typename Pixel, typename ToPixel>
Rect writeBlocks(const Framebuffer& frame, const Rect& area, int scale, std::uint8_t* image,
                 std::size_t bytesPerLine, int width, int height, const ToPixel& toPixel) {
  static_assert(sizeof(Pixel) == 2 || sizeof(Pixel) == 4, "16- or 32-bit device pixels");
  const Rect out = scaledArea(area, frame.bounds(), scale, width, height);
  if (out.empty()) return out;
  const auto x0 = static_cast<int>(out.x);
  const auto x1 = static_cast<int>(out.right());
  const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * sizeof(Pixel);
  for (auto y = static_cast<int>(out.y); y < out.bottom();) {
    // The device rows of one game row's blocks, clipped to `out`.
    const int gameY = y / scale;
    const int rows = std::min(static_cast<int>(out.bottom()), (gameY + 1) * scale) - y;
    std::uint8_t* first = image + static_cast<std::size_t>(y) * bytesPerLine +
                          static_cast<std::size_t>(x0) * sizeof(Pixel);
    blocks::row<Pixel>(frame.row(gameY), scale, x0, x1, first, toPixel);
    for (int k = 1; k < rows; ++k)
      std::memcpy(first + static_cast<std::size_t>(k) * bytesPerLine, first, rowBytes);
    y += rows;
  }
  return out;
}

}  // namespace zv

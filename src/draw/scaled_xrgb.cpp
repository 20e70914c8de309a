// Writing s x s blocks of XRGB pixels: one device row is built from the frame row, then copied
// to the other s - 1 rows of its blocks.
#include "draw/scaled_xrgb.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zv {
namespace {

// The pixel as the 4 bytes blue, green, red, 0 lie in memory on this machine.
std::uint32_t xrgb(Rgb c) {
  const std::uint32_t v = c.b | (std::uint32_t{c.g} << 8) | (std::uint32_t{c.r} << 16);
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(v);
  return v;
}

void put(std::uint8_t* dst, std::uint32_t v) {
  std::memcpy(dst, &v, 4);
}

// Device columns [x0, x1) of one row of blocks (s >= 2) from the game row `src`. x0 is where a
// block begins (a multiple of s); x1 may cut the last block. At s = 2, the common scale, each
// game pixel is one 8-byte store.
void expandRow(const Rgb* src, int scale, int x0, int x1, std::uint8_t* dst) {
  int x = x0;
  int gameX = x0 / scale;
  if (scale == 2) {
    for (; x + 2 <= x1; x += 2, dst += 8) {
      const std::uint64_t pair = xrgb(src[gameX++]) * 0x1'0000'0001ULL;
      std::memcpy(dst, &pair, 8);
    }
    if (x < x1) put(dst, xrgb(src[gameX]));
    return;
  }
  for (; x < x1; ++gameX) {
    const std::uint32_t v = xrgb(src[gameX]);
    for (const int end = std::min(x1, (gameX + 1) * scale); x < end; ++x, dst += 4) put(dst, v);
  }
}

}  // namespace

Rect scaledArea(const Rect& area, const Rect& frame, int scale, int width, int height) {
  const Rect inFrame = intersect(area, frame);
  if (inFrame.empty() || scale < 1) return Rect{};
  const Rect blocks{inFrame.x * scale, inFrame.y * scale, inFrame.w * scale, inFrame.h * scale};
  const Rect out = intersect(blocks, Rect{0, 0, width, height});
  return out.empty() ? Rect{} : out;
}

Rect writeScaledXrgb(const Framebuffer& frame, const Rect& area, int scale,
                     const XrgbImage& image) {
  const Rect out = scaledArea(area, frame.bounds(), scale, image.width, image.height);
  if (out.empty()) return out;
  const auto x0 = static_cast<int>(out.x);
  const auto x1 = static_cast<int>(out.right());
  const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * 4;
  for (auto y = static_cast<int>(out.y); y < out.bottom();) {
    // The device rows of one game row's blocks, clipped to `out`.
    const int gameY = y / scale;
    const int rows = std::min(static_cast<int>(out.bottom()), (gameY + 1) * scale) - y;
    const Rgb* src = frame.row(gameY);
    std::uint8_t* first = image.pixels + static_cast<std::size_t>(y) * image.bytesPerLine +
                          static_cast<std::size_t>(x0) * 4;
    if (scale == 1) {
      for (int x = x0; x < x1; ++x) put(first + static_cast<std::size_t>(x - x0) * 4, xrgb(src[x]));
    } else {
      expandRow(src, scale, x0, x1, first);
    }
    for (int k = 1; k < rows; ++k)
      std::memcpy(first + static_cast<std::size_t>(k) * image.bytesPerLine, first, rowBytes);
    y += rows;
  }
  return out;
}

}  // namespace zv

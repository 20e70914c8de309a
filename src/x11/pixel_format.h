// Converting the game's packed RGB frame into an X visual's pixel format (TrueColor masks).
// Free of X types, so that the unit tests can check every visual the backend accepts.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "draw/framebuffer.h"
#include "draw/scaled_xrgb.h"

namespace zv::x11 {

// The layout of one pixel of an X image: the visual's channel masks, the image's bits per pixel
// and whether its byte order differs from this machine's.
struct PixelLayout {
  std::uint32_t redMask;
  std::uint32_t greenMask;
  std::uint32_t blueMask;
  int bitsPerPixel;  // 16 or 32
  bool swapBytes;
};

// True when toPixels() can fill images of this layout: 16 or 32 bits per pixel, and each mask
// one run of 1 to 16 bits that fits in the pixel.
constexpr bool supported(const PixelLayout& layout) {
  if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 32) return false;
  const std::uint64_t limit = std::uint64_t{1} << layout.bitsPerPixel;
  for (const std::uint32_t mask : {layout.redMask, layout.greenMask, layout.blueMask}) {
    if (mask == 0 || mask >= limit) return false;
    const std::uint32_t run = mask >> std::countr_zero(mask);
    if ((run & (run + 1)) != 0 || std::popcount(run) > 16) return false;
  }
  return true;
}

// Per-channel tables from an 8-bit value to its bits in the pixel, so a pixel costs three loads
// and two ORs. A channel of more than 8 bits repeats the value's top bits below it (0xAB ->
// 0x2AE in 10 bits), so 0 and 255 map to none and all of the bits and each value is the nearest
// one; a narrower channel keeps the top bits.
class PixelConverter {
 public:
  explicit PixelConverter(const PixelLayout& layout) : layout_(layout) {
    fill(red_, layout.redMask);
    fill(green_, layout.greenMask);
    fill(blue_, layout.blueMask);
  }

  int bytesPerPixel() const { return layout_.bitsPerPixel / 8; }

  // The pixel value of one colour, in the image's byte order.
  std::uint32_t pixel(Rgb c) const { return red_[c.r] | green_[c.g] | blue_[c.b]; }

  // Writes the frame's pixels of `area` (inside the frame) to the same place of an image whose
  // rows start `bytesPerLine` bytes apart at `image`.
  void toPixels(const Framebuffer& frame, const Rect& area, std::uint8_t* image,
                std::size_t bytesPerLine) const {
    const int x0 = static_cast<int>(area.x);
    const int w = static_cast<int>(area.w);
    for (int y = static_cast<int>(area.y); y < static_cast<int>(area.bottom()); ++y) {
      const Rgb* src = frame.row(y) + x0;
      std::uint8_t* dst = image + static_cast<std::size_t>(y) * bytesPerLine +
                          static_cast<std::size_t>(x0) * static_cast<std::size_t>(bytesPerPixel());
      if (layout_.bitsPerPixel == 32) {
        for (int i = 0; i < w; ++i) {
          const std::uint32_t v = pixel(src[i]);
          std::memcpy(dst + 4 * i, &v, 4);
        }
      } else {
        for (int i = 0; i < w; ++i) {
          const auto v = static_cast<std::uint16_t>(pixel(src[i]));
          std::memcpy(dst + 2 * i, &v, 2);
        }
      }
    }
  }

  // toPixels() at a whole scale: writes the s x s blocks of the frame's pixels in `area` into an
  // image of imageWidth x imageHeight pixels (the window's device size, which may be smaller
  // than s times the frame): game pixel (x, y) becomes the image pixels [s x, s x + s) x
  // [s y, s y + s). Writes nothing outside the returned rectangle, the image pixels written
  // (empty when none), which the backend then puts to the window. At s = 1, into an image of
  // the frame's size, it writes what toPixels() above writes.
  Rect toPixels(const Framebuffer& frame, const Rect& area, int scale, std::uint8_t* image,
                std::size_t bytesPerLine, int imageWidth, int imageHeight) const {
    const Rect out = scaledArea(area, frame.bounds(), scale, imageWidth, imageHeight);
    if (out.empty()) return out;
    if (scale == 1) {
      toPixels(frame, out, image, bytesPerLine);  // game and image pixels are the same
    } else if (layout_.bitsPerPixel == 32) {
      toBlocks<std::uint32_t>(frame, out, scale, image, bytesPerLine);
    } else {
      toBlocks<std::uint16_t>(frame, out, scale, image, bytesPerLine);
    }
    return out;
  }

 private:
  // The blocks of the image rectangle `out` (inside the image, at s > 1): one image row of each
  // game row's blocks, then copies of it for the block's other rows.
  template <typename Pixel>
  void toBlocks(const Framebuffer& frame, const Rect& out, int scale, std::uint8_t* image,
                std::size_t bytesPerLine) const {
    const auto x0 = static_cast<int>(out.x);
    const auto x1 = static_cast<int>(out.right());
    const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * sizeof(Pixel);
    for (auto y = static_cast<int>(out.y); y < out.bottom();) {
      const int gameY = y / scale;
      const int rows = std::min(static_cast<int>(out.bottom()), (gameY + 1) * scale) - y;
      const Rgb* src = frame.row(gameY);
      std::uint8_t* first = image + static_cast<std::size_t>(y) * bytesPerLine +
                            static_cast<std::size_t>(x0) * sizeof(Pixel);
      std::uint8_t* dst = first;
      int x = x0;
      int gameX = x0 / scale;
      if (scale == 2) {
        // The common scale: each game pixel is one store of two pixels (x0 begins a block; x1
        // may cut the last one).
        using Pair = std::conditional_t<sizeof(Pixel) == 4, std::uint64_t, std::uint32_t>;
        for (; x + 2 <= x1; x += 2, dst += sizeof(Pair)) {
          const auto v = static_cast<Pair>(static_cast<Pixel>(pixel(src[gameX++])));
          const Pair pair = v | (v << (8 * sizeof(Pixel)));
          std::memcpy(dst, &pair, sizeof(Pair));
        }
        if (x < x1) {
          const auto v = static_cast<Pixel>(pixel(src[gameX]));
          std::memcpy(dst, &v, sizeof(Pixel));
        }
      } else {
        for (; x < x1; ++gameX) {
          const auto v = static_cast<Pixel>(pixel(src[gameX]));
          for (const int end = std::min(x1, (gameX + 1) * scale); x < end;
               ++x, dst += sizeof(Pixel))
            std::memcpy(dst, &v, sizeof(Pixel));
        }
      }
      for (int k = 1; k < rows; ++k)
        std::memcpy(first + static_cast<std::size_t>(k) * bytesPerLine, first, rowBytes);
      y += rows;
    }
  }

  void fill(std::array<std::uint32_t, 256>& table, std::uint32_t mask) const {
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    for (std::uint32_t c = 0; c < 256; ++c) {
      std::uint32_t v = 0;
      // The 8-bit value repeated from the top until `bits` are filled (or cut to `bits`).
      for (int filled = 0; filled < bits; filled += 8) {
        const int left = bits - filled - 8;
        v |= left >= 0 ? c << left : c >> -left;
      }
      v <<= shift;
      table[c] = layout_.swapBytes ? swap(v) : v;
    }
  }

  std::uint32_t swap(std::uint32_t v) const {
    if (layout_.bitsPerPixel == 32) return __builtin_bswap32(v);
    return __builtin_bswap16(static_cast<std::uint16_t>(v));
  }

  PixelLayout layout_;
  std::array<std::uint32_t, 256> red_{};
  std::array<std::uint32_t, 256> green_{};
  std::array<std::uint32_t, 256> blue_{};
};

}  // namespace zv::x11

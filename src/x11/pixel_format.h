// Converting the game's packed RGB frame into an X visual's pixel format (TrueColor masks), and
// telling the one layout the frame is drawn into directly. Free of X types, so that the unit
// tests can check every visual the backend accepts.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "draw/blocks.h"
#include "draw/framebuffer.h"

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

// True when the image's pixels lie in memory as an XrgbImage's (the bytes blue, green, red, 0):
// a depth-24 visual's masks in 32-bit pixels, least significant byte first. The backend then
// draws the frame into the image itself, with no frame of its own to convert from.
constexpr bool xrgbMemory(const PixelLayout& layout) {
  constexpr bool hostBig = std::endian::native == std::endian::big;
  return layout.redMask == 0xFF0000 && layout.greenMask == 0x00FF00 &&
         layout.blueMask == 0x0000FF && layout.bitsPerPixel == 32 && layout.swapBytes == hostBig;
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

  // Writes the s x s blocks of the frame's pixels in `area` into an image of imageWidth x
  // imageHeight pixels (the window's device size, which may be smaller than s times the frame)
  // whose rows start `bytesPerLine` bytes apart at `image`, at every scale s >= 1 (writeBlocks
  // with pixel()): game pixel (x, y) becomes the image pixels [s x, s x + s) x [s y, s y + s).
  // Writes nothing outside the returned rectangle, the image pixels written (empty when none),
  // which the backend then puts to the window.
  Rect toPixels(const Framebuffer& frame, const Rect& area, int scale, std::uint8_t* image,
                std::size_t bytesPerLine, int imageWidth, int imageHeight) const {
    const auto toPixel = [this](Rgb c) { return pixel(c); };
    if (layout_.bitsPerPixel == 32)
      return writeBlocks<std::uint32_t>(frame, area, scale, image, bytesPerLine, imageWidth,
                                        imageHeight, toPixel);
    return writeBlocks<std::uint16_t>(frame, area, scale, image, bytesPerLine, imageWidth,
                                      imageHeight, toPixel);
  }

 private:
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

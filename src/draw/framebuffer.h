// The pixels the renderer draws the client area into: a framebuffer of packed RGB it owns, or
// 32-bit XRGB memory a backend owns and shows as it is.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/geometry.h"

namespace zv {

// A 32-bit XRGB image in memory, as wl_shm's XRGB8888, a top-down 32-bit Windows DIB and an X
// image of a depth-24 TrueColor visual in the least significant byte first order take it: each
// pixel the bytes blue, green, red, 0, rows `bytesPerLine` apart (a multiple of 4).
struct XrgbImage {
  std::uint8_t* pixels;
  int width;
  int height;
  std::size_t bytesPerLine;

  Rect bounds() const { return Rect{0, 0, width, height}; }
};

// A colour as the 4 bytes of an XrgbImage pixel lie in memory on this machine.
constexpr std::uint32_t xrgbPixel(Rgb c) {
  const std::uint32_t v = c.b | (std::uint32_t{c.g} << 8) | (std::uint32_t{c.r} << 16);
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(v);
  return v;
}

// The colour of an XrgbImage pixel read as xrgbPixel() writes it.
constexpr Rgb colourOfXrgb(std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
             static_cast<std::uint8_t>(v)};
}

class Framebuffer {
 public:
  Framebuffer(int width, int height) { resize(width, height); }

  // Changes the size; the content is undefined until the next full render. The pixels take
  // exactly the memory the new size needs, also when it shrinks: a window maximized or enlarged
  // and then restored gives the memory of the larger frame back.
  void resize(int width, int height) {
    width_ = width;
    height_ = height;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (count < pixels_.capacity())
      std::vector<Rgb>(count).swap(pixels_);
    else
      pixels_.assign(count, Rgb{});
  }

  int width() const { return width_; }
  int height() const { return height_; }
  Rect bounds() const { return Rect{0, 0, width_, height_}; }
  Rgb* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  const Rgb* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  Rgb at(int x, int y) const { return row(y)[x]; }
  const std::vector<Rgb>& pixels() const { return pixels_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

}  // namespace zv

// Presenting the frame at a whole scale: each game pixel of a changed area written as an s x s
// block of 32-bit XRGB device pixels, nearest neighbour, never smoothed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/framebuffer.h"

namespace zv {

// A 32-bit XRGB image in memory, as wl_shm's XRGB8888 and a top-down 32-bit Windows DIB take it:
// each pixel the bytes blue, green, red, 0, rows `bytesPerLine` apart.
struct XrgbImage {
  std::uint8_t* pixels;
  int width;
  int height;
  std::size_t bytesPerLine;
};

// The device pixels that the blocks of `area` (game pixels, clipped to the frame) cover at
// `scale`, clipped to a destination of width x height device pixels; empty when none.
Rect scaledArea(const Rect& area, const Rect& frame, int scale, int width, int height);

// Writes the blocks of the frame's pixels in `area` into `image` at `scale` >= 1: game pixel
// (x, y) becomes the device pixels [s x, s x + s) x [s y, s y + s). Nothing outside the returned
// rectangle (scaledArea()) is written, so an image smaller than s times the frame is safe.
// Called by a backend after each handler, for each changed area, before it presents them.
Rect writeScaledXrgb(const Framebuffer& frame, const Rect& area, int scale, const XrgbImage& image);

}  // namespace zv

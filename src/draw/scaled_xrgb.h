// Presenting the frame at a whole scale into 32-bit XRGB memory (a wl_shm buffer, a Windows
// DIB): each game pixel of a changed area written as an s x s block of device pixels.
#pragma once

#include "draw/blocks.h"
#include "draw/framebuffer.h"

namespace zv {

// Writes the blocks of the frame's pixels in `area` into `image` at `scale` >= 1 (writeBlocks
// with xrgbPixel); returns the device pixels written (scaledArea()).
// Called by a backend after each handler, for each changed area, before it presents them.
Rect writeScaledXrgb(const Framebuffer& frame, const Rect& area, int scale, const XrgbImage& image);

}  // namespace zv

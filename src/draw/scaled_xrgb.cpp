// The device pixels a scaled area covers, and the frame's blocks in XRGB.
#include "draw/scaled_xrgb.h"

namespace zv {

Rect scaledArea(const Rect& area, const Rect& frame, int scale, int width, int height) {
  const Rect inFrame = intersect(area, frame);
  if (inFrame.empty() || scale < 1) return Rect{};
  const Rect blocks{inFrame.x * scale, inFrame.y * scale, inFrame.w * scale, inFrame.h * scale};
  const Rect out = intersect(blocks, Rect{0, 0, width, height});
  return out.empty() ? Rect{} : out;
}

Rect writeScaledXrgb(const Framebuffer& frame, const Rect& area, int scale,
                     const XrgbImage& image) {
  return writeBlocks<std::uint32_t>(frame, area, scale, image.pixels, image.bytesPerLine,
                                    image.width, image.height, [](Rgb c) { return xrgbPixel(c); });
}

}  // namespace zv

// Drawing the program icon from its geometric shape.
#include "draw/icon.h"

#include <cmath>

namespace zv {
namespace {

// A sample of the shape: covered (a = 1) in one colour, or not at all (a = 0).
struct Sample {
  std::uint32_t a, r, g, b;
};

// The page is a rectangle in its own (u, v) space, 0..1 each way, turned by a small angle.
Sample sampleAt(double x, double y, int size) {
  constexpr double kAngle = -0.21;  // radians; the page leans up to the right
  constexpr double kPageW = 0.74;
  constexpr double kPageH = 0.62;
  const double cx = x - 0.5;
  const double cy = y - 0.52;
  const double c = std::cos(-kAngle);
  const double s = std::sin(-kAngle);
  const double u = (cx * c - cy * s) / kPageW + 0.5;
  const double v = (cx * s + cy * c) / kPageH + 0.5;
  if (u < 0 || u > 1 || v < 0 || v > 1) return {0, 0, 0, 0};
  // The outline is about one pixel wide at 32 px and scales with the icon.
  const double edge = 1.1 / (32.0 * (size < 32 ? 0.75 : 1.0));
  const double eu = edge / kPageW;
  const double ev = edge / kPageH;
  if (u < eu || u > 1 - eu || v < ev || v > 1 - ev) return {1, 0, 0, 0};
  if (v < 0.24) return {1, 0, 192, 224};                                      // title bar, cyan
  if (v < 0.24 + ev) return {1, 0, 0, 0};                                     // line under it
  if ((1 - u) * kPageW + (1 - v) * kPageH < 0.22) return {1, 128, 128, 128};  // wedge
  return {1, 255, 255, 255};
}

}  // namespace

std::vector<std::uint32_t> programIcon(int size) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(size) * size);
  constexpr int kSub = 4;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      Sample sum{0, 0, 0, 0};
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          const Sample s =
              sampleAt((px + (sx + 0.5) / kSub) / size, (py + (sy + 0.5) / kSub) / size, size);
          sum.a += s.a;
          sum.r += s.r * s.a;
          sum.g += s.g * s.a;
          sum.b += s.b * s.a;
        }
      // Each mean rounded, halves up.
      std::uint32_t pixel = 0;
      if (sum.a > 0) {
        auto rounded = [](std::uint32_t n, std::uint32_t d) { return (2 * n + d) / (2 * d); };
        const std::uint32_t alpha = rounded(sum.a * 255, kSub * kSub);
        pixel = alpha << 24 | rounded(sum.r, sum.a) << 16 | rounded(sum.g, sum.a) << 8 |
                rounded(sum.b, sum.a);
      }
      out[static_cast<std::size_t>(py) * size + px] = pixel;
    }
  }
  return out;
}

}  // namespace zv

// Pixel colours and rectangles shared by the scene, the pictures and the renderer.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zv {

// One opaque 24-bit colour; pictures and framebuffers are arrays of these (3 bytes each).
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};
static_assert(sizeof(Rgb) == 3, "framebuffer rows are copied as packed RGB bytes");

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};

// A rectangle in client-area pixels. Positions are 64-bit so that an object walked for any
// length of time stays representable; sizes are small and never negative.
struct Rect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;

  constexpr bool empty() const { return w <= 0 || h <= 0; }
  constexpr std::int64_t right() const { return x + w; }
  constexpr std::int64_t bottom() const { return y + h; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// The overlap of two rectangles; empty (w or h 0) when they do not meet.
constexpr Rect intersect(const Rect& a, const Rect& b) {
  const std::int64_t x0 = std::max(a.x, b.x);
  const std::int64_t y0 = std::max(a.y, b.y);
  const std::int64_t x1 = std::min(a.right(), b.right());
  const std::int64_t y1 = std::min(a.bottom(), b.bottom());
  if (x1 <= x0 || y1 <= y0) return Rect{x0, y0, 0, 0};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// The smallest rectangle holding both; an empty operand is ignored.
constexpr Rect unite(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const std::int64_t x0 = std::min(a.x, b.x);
  const std::int64_t y0 = std::min(a.y, b.y);
  return Rect{x0, y0, std::max(a.right(), b.right()) - x0, std::max(a.bottom(), b.bottom()) - y0};
}

}  // namespace zv

// The RGB framebuffer the renderer draws the client area into.
#pragma once

#include <cstdint>
#include <vector>

#include "pictures/geometry.h"

namespace zv {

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

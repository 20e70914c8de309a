// Drawing the scene into the framebuffer or a backend's XRGB memory, and the repaint areas of a
// change.
#include "draw/render.h"

#include <algorithm>
#include <cstring>

namespace zv {
namespace {

// Writes `c` over `dst` with coverage a (0..255), rounding to the nearest channel value.
Rgb blend(Rgb dst, Rgb c, unsigned a) {
  auto mix = [a](unsigned d, unsigned s) {
    return static_cast<std::uint8_t>((d * (255 - a) + s * a + 127) / 255);
  };
  return Rgb{mix(dst.r, c.r), mix(dst.g, c.g), mix(dst.b, c.b)};
}

// Fills `n` pixels of `size` bytes each at `p` with the one at `pixel`: the first one copied,
// the rest by copying the part already filled in doubling blocks. A few block copies per row,
// where a sanitized build would otherwise make a checked call for every pixel.
void fillRun(std::uint8_t* p, std::size_t n, const void* pixel, std::size_t size) {
  if (n == 0) return;
  std::memcpy(p, pixel, size);
  for (std::size_t done = 1; done < n;) {
    const std::size_t k = std::min(done, n - done);
    std::memcpy(p + done * size, p, k * size);
    done += k;
  }
}

// The two kinds of pixels the renderer draws into, with the same few operations: runs of one
// colour, runs copied from a picture's row, and single pixels read and written (text is blended
// over what is there). Coordinates are inside bounds().
class RgbCanvas {
 public:
  explicit RgbCanvas(Framebuffer& fb) : fb_(fb) {}
  Rect bounds() const { return fb_.bounds(); }
  void fill(std::int64_t x, std::int64_t y, std::size_t n, Rgb c) const {
    fillRun(reinterpret_cast<std::uint8_t*>(fb_.row(static_cast<int>(y)) + x), n, &c, sizeof c);
  }
  void copy(std::int64_t x, std::int64_t y, const Rgb* src, std::size_t n) const {
    std::memcpy(fb_.row(static_cast<int>(y)) + x, src, n * sizeof(Rgb));
  }
  Rgb get(std::int64_t x, std::int64_t y) const { return fb_.row(static_cast<int>(y))[x]; }
  void set(std::int64_t x, std::int64_t y, Rgb c) const { fb_.row(static_cast<int>(y))[x] = c; }

 private:
  Framebuffer& fb_;
};

// 32-bit XRGB memory; each pixel goes through memcpy, as the memory may be of any declared type.
class XrgbCanvas {
 public:
  explicit XrgbCanvas(const XrgbImage& image) : image_(image) {}
  Rect bounds() const { return image_.bounds(); }
  void fill(std::int64_t x, std::int64_t y, std::size_t n, Rgb c) const {
    const std::uint32_t v = xrgbPixel(c);
    fillRun(at(x, y), n, &v, 4);
  }
  void copy(std::int64_t x, std::int64_t y, const Rgb* src, std::size_t n) const {
    std::uint8_t* p = at(x, y);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t v = xrgbPixel(src[i]);
      std::memcpy(p + 4 * i, &v, 4);
    }
  }
  Rgb get(std::int64_t x, std::int64_t y) const {
    std::uint32_t v;
    std::memcpy(&v, at(x, y), 4);
    return colourOfXrgb(v);
  }
  void set(std::int64_t x, std::int64_t y, Rgb c) const {
    const std::uint32_t v = xrgbPixel(c);
    std::memcpy(at(x, y), &v, 4);
  }

 private:
  std::uint8_t* at(std::int64_t x, std::int64_t y) const {
    return image_.pixels + static_cast<std::size_t>(y) * image_.bytesPerLine +
           static_cast<std::size_t>(x) * 4;
  }
  const XrgbImage& image_;
};

// drawText() on either canvas.
template <typename Canvas>
void drawTextOn(const Canvas& canvas, const BakedFont& font, std::string_view text,
                std::int64_t penX, std::int64_t baseline, Rgb colour, const Rect& clip) {
  const Rect r = intersect(clip, canvas.bounds());
  for (char c : text) {
    const Glyph* g = font.find(c);
    if (g == nullptr) continue;
    const Rect glyphBox{penX + g->left, baseline - g->top, g->width, g->height};
    const Rect gr = intersect(glyphBox, r);
    for (std::int64_t y = gr.y; y < gr.bottom(); ++y) {
      const std::uint8_t* cov =
          font.coverage + g->offset + static_cast<std::size_t>(y - glyphBox.y) * g->width;
      for (std::int64_t x = gr.x; x < gr.right(); ++x) {
        const unsigned a = cov[x - glyphBox.x];
        if (a != 0) canvas.set(x, y, blend(canvas.get(x, y), colour, a));
      }
    }
    penX += g->advance;
  }
}

}  // namespace

InkSpan measureInk(const BakedFont& font, std::string_view text) {
  InkSpan span;
  bool any = false;
  int pen = 0;
  for (char c : text) {
    const Glyph* g = font.find(c);
    if (g == nullptr) continue;
    if (g->width > 0) {
      const int begin = pen + g->left;
      const int end = begin + g->width;
      span.begin = any ? std::min(span.begin, begin) : begin;
      span.end = any ? std::max(span.end, end) : end;
      any = true;
    }
    pen += g->advance;
  }
  return span;
}

std::vector<PixelOffset> ellipseOutline(int w, int h) {
  // A pixel is inside when its centre lies in the ellipse; the outline is every inside pixel
  // with a 4-neighbour outside. Integer arithmetic keeps this exact and symmetric:
  // ((2x+1-w)/w)^2 + ((2y+1-h)/h)^2 <= 1, scaled by w^2 h^2.
  auto inside = [w, h](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const std::int64_t dx = 2 * x + 1 - w;
    const std::int64_t dy = 2 * y + 1 - h;
    return dx * dx * h * h + dy * dy * w * w <= static_cast<std::int64_t>(w) * w * h * h;
  };
  std::vector<PixelOffset> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (inside(x, y) &&
          (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1)))
        out.push_back({x, y});
  return out;
}

Renderer::Renderer(const PictureCatalogue& pictures, const BakedFont& font)
    : pictures_(pictures),
      font_(font),
      ringOutline_(
          ellipseOutline(kSceneTable[kSlotShpWarp].width, kSceneTable[kSlotShpWarp].height)) {}

void Renderer::draw(const Form1& form, Framebuffer& fb, const Rect& area,
                    const DesktopColours& colours) const {
  drawOn(form, RgbCanvas(fb), area, colours);
}

void Renderer::draw(const Form1& form, const XrgbImage& image, const Rect& area,
                    const DesktopColours& colours) const {
  drawOn(form, XrgbCanvas(image), area, colours);
}

template <typename Canvas>
void Renderer::drawOn(const Form1& form, const Canvas& canvas, const Rect& area,
                      const DesktopColours& colours) const {
  const Rect clip = intersect(area, canvas.bounds());
  if (clip.empty()) return;
  for (std::int64_t y = clip.y; y < clip.bottom(); ++y)
    canvas.fill(clip.x, y, static_cast<std::size_t>(clip.w), colours.window);
  const auto objects = form.objects();
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    const SceneObject& obj = *it;
    if (!obj.Visible) continue;
    switch (obj.row->kind) {
      case ObjectKind::Image:
        drawImage(obj, canvas, clip);
        break;
      case ObjectKind::Label:
        drawLabel(obj, canvas, clip, colours.windowText);
        break;
      case ObjectKind::Oval:
        drawOval(obj, canvas, clip);
        break;
    }
  }
}

template <typename Canvas>
void Renderer::drawImage(const SceneObject& obj, const Canvas& canvas, const Rect& clip) const {
  const Rect r = intersect(obj.bounds(), clip);
  if (r.empty()) return;
  const Picture& pic = pictures_.get(obj.Picture);
  const auto sx = static_cast<int>(r.x - obj.Left);
  for (std::int64_t y = r.y; y < r.bottom(); ++y)
    canvas.copy(r.x, y, pic.row(static_cast<int>(y - obj.Top)) + sx, static_cast<std::size_t>(r.w));
}

template <typename Canvas>
void Renderer::drawLabel(const SceneObject& obj, const Canvas& canvas, const Rect& clip,
                         Rgb windowText) const {
  const Rect box = obj.bounds();
  const Rect r = intersect(box, clip);
  if (r.empty()) return;
  const std::string_view text = obj.row->caption;
  // Flush with the box edge: the first (or last) inked column sits on the left (or right) edge.
  const InkSpan ink = measureInk(font_, text);
  const std::int64_t pen =
      obj.row->align == Align::Left ? box.x - ink.begin : box.right() - ink.end;
  drawTextOn(canvas, font_, text, pen, box.y + font_.ascender,
             obj.row->role == ColourRole::WindowText ? windowText : obj.row->colour, r);
}

void drawText(Framebuffer& fb, const BakedFont& font, std::string_view text, std::int64_t penX,
              std::int64_t baseline, Rgb colour, const Rect& clip) {
  drawTextOn(RgbCanvas(fb), font, text, penX, baseline, colour, clip);
}

template <typename Canvas>
void Renderer::drawOval(const SceneObject& obj, const Canvas& canvas, const Rect& clip) const {
  if (intersect(obj.bounds(), clip).empty()) return;
  for (const PixelOffset& p : ringOutline_) {
    const std::int64_t x = obj.Left + p.x;
    const std::int64_t y = obj.Top + p.y;
    if (x >= clip.x && x < clip.right() && y >= clip.y && y < clip.bottom())
      canvas.set(x, y, obj.row->colour);
  }
}

SceneAppearance appearanceOf(const Form1& form) {
  SceneAppearance out;
  const auto objects = form.objects();
  for (std::size_t i = 0; i < objects.size(); ++i)
    out[i] = Appearance{objects[i].bounds(), objects[i].Visible, objects[i].Picture};
  return out;
}

std::vector<Rect> changedAreas(const SceneAppearance& before, const SceneAppearance& after,
                               const Rect& screen) {
  std::vector<Rect> areas;
  auto add = [&](const Rect& r) {
    Rect a = intersect(r, screen);
    if (a.empty()) return;
    // Merge with every area it touches, repeatedly, so the result never overlaps itself.
    for (std::size_t i = 0; i < areas.size();) {
      if (!intersect(areas[i], a).empty()) {
        a = unite(a, areas[i]);
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(i));
        i = 0;
      } else {
        ++i;
      }
    }
    areas.push_back(a);
  };
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    if (before[i].visible) add(before[i].bounds);
    if (after[i].visible) add(after[i].bounds);
  }
  return areas;
}

}  // namespace zv

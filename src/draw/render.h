// The software renderer: draws Form1's scene into a framebuffer, and finds what a handler changed.
#pragma once

#include <array>
#include <vector>

#include "draw/font.h"
#include "draw/framebuffer.h"
#include "game/form1.h"

namespace zv {

struct PixelOffset {
  int x;
  int y;
  friend bool operator==(const PixelOffset&, const PixelOffset&) = default;
};

// The desktop's colours for the two roles the window uses: the window background and the window
// text (the labels "0", "x", "3" and "G. R. V."). White and black where a desktop has no roles.
struct DesktopColours {
  Rgb window = kWhite;
  Rgb windowText = kBlack;
  friend constexpr bool operator==(const DesktopColours&, const DesktopColours&) = default;
};

class Renderer {
 public:
  // Keeps a reference to the catalogue, which must outlive the renderer.
  explicit Renderer(const PictureCatalogue& pictures, const BakedFont& font = labelFont());

  // Redraws `area` of the framebuffer from scratch: background, then every shown object from
  // the back to the front, each clipped to the area and the framebuffer. Reads the scene only.
  void draw(const Form1& form, Framebuffer& fb, const Rect& area,
            const DesktopColours& colours = {}) const;
  void drawAll(const Form1& form, Framebuffer& fb, const DesktopColours& colours = {}) const {
    draw(form, fb, fb.bounds(), colours);
  }
  // The same pixels straight into 32-bit XRGB memory a backend shows as it is (game pixel
  // (x, y) at image pixel (x, y)), clipped to the image: what draw() above and xrgbPixel() of
  // each pixel give, with no framebuffer between.
  void draw(const Form1& form, const XrgbImage& image, const Rect& area,
            const DesktopColours& colours = {}) const;

 private:
  template <typename Canvas>
  void drawOn(const Form1& form, const Canvas& canvas, const Rect& area,
              const DesktopColours& colours) const;
  template <typename Canvas>
  void drawImage(const SceneObject& obj, const Canvas& canvas, const Rect& clip) const;
  template <typename Canvas>
  void drawLabel(const SceneObject& obj, const Canvas& canvas, const Rect& clip,
                 Rgb windowText) const;
  template <typename Canvas>
  void drawOval(const SceneObject& obj, const Canvas& canvas, const Rect& clip) const;

  const PictureCatalogue& pictures_;
  const BakedFont& font_;
  // Outline pixels of the ring's ellipse, relative to its box; the ring never changes size.
  std::vector<PixelOffset> ringOutline_;
};

// Draws one line of text with its pen starting at (penX, baseline), blending each glyph's
// coverage over what is there, clipped to `clip`. Characters the font lacks are skipped.
void drawText(Framebuffer& fb, const BakedFont& font, std::string_view text, std::int64_t penX,
              std::int64_t baseline, Rgb colour, const Rect& clip);

// The pixels of the 1-pixel outline of the ellipse inscribed in a w x h box.
std::vector<PixelOffset> ellipseOutline(int w, int h);

// What of an object shows on screen; a change in any of these needs a repaint.
struct Appearance {
  Rect bounds;
  bool visible = false;
  PictureId picture = PictureId::picR0;
  friend bool operator==(const Appearance&, const Appearance&) = default;
};
using SceneAppearance = std::array<Appearance, kSceneObjectCount>;

SceneAppearance appearanceOf(const Form1& form);

// The areas to redraw after a change from `before` to `after`: for every object whose look
// changed, the rectangle it covered and the one it covers now, clipped to `screen`. Overlapping
// areas are merged; areas wholly off screen are dropped.
std::vector<Rect> changedAreas(const SceneAppearance& before, const SceneAppearance& after,
                               const Rect& screen);

}  // namespace zv

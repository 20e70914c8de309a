// A Form1 with its frame kept current: each change redraws exactly the areas it changed, in the
// live frame's own pixels or, where a backend shows the frame in memory of its own, there.
#pragma once

#include <vector>

#include "draw/render.h"

namespace zv {

// The game session and the benchmarks drive the scene through this, one event at a time, and
// present (or count) the areas each event redrew. Every change of the scene goes through
// apply(), so no change can escape the repaint.
class LiveFrame {
 public:
  // Draws `form` in full; the whole frame is pending as changed. Keeps a reference to the
  // renderer, which must outlive this.
  explicit LiveFrame(const Renderer& renderer, Form1 form = Form1{});

  // Runs one handler, then redraws the areas it changed and adds them to the pending list.
  void key(std::uint16_t code) {
    apply([code](Form1& form) { form.OnKeyPress(code); });
  }
  void tick() {
    apply([](Form1& form) { form.OnTick(); });
  }
  // Any other change of the scene (benchmarks and tests set up states this way): snapshot,
  // change, then the same repaint as after a handler.
  template <typename Change>
  void apply(Change&& change) {
    const SceneAppearance before = appearanceOf(form_);
    change(form_);
    repaintSince(before);
  }

  // Resizes the frame to the window's client area and redraws all of it.
  void resize(int width, int height);
  // Takes the desktop's colour roles; redraws everything when they changed.
  void setColours(const DesktopColours& colours);

  // Whether the live frame keeps pixels of its own (frame()); it does from the start. A backend
  // that shows the frame 1:1 in 32-bit XRGB memory of its own draws the pending areas there with
  // drawInto() instead: without pixels, a change only adds its areas to the pending list, and
  // frame() is empty. Kept again, the pixels are drawn whole and all of the frame is pending.
  void keepPixels(bool keep);
  bool keepsPixels() const { return keepPixels_; }
  // Draws `area` of the frame as it is now into `image` (game pixel (x, y) at image pixel
  // (x, y)), clipped to the frame and the image. Changes nothing.
  void drawInto(const Rect& area, const XrgbImage& image) const;

  const Form1& form() const { return form_; }
  const DesktopColours& colours() const { return colours_; }
  // The frame's size in game pixels, whether or not it keeps pixels.
  Rect bounds() const { return Rect{0, 0, width_, height_}; }
  const Framebuffer& frame() const { return frame_; }
  // The areas redrawn since the last call, for presenting.
  std::vector<Rect> takeChangedAreas();

 private:
  void redrawAll();
  void repaintSince(const SceneAppearance& before);

  const Renderer& renderer_;
  Form1 form_;
  DesktopColours colours_;
  int width_;
  int height_;
  bool keepPixels_ = true;
  Framebuffer frame_;
  std::vector<Rect> changed_;
};

}  // namespace zv

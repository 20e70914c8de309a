// LiveFrame: apply a change, then redraw exactly the areas it changed.
#include "draw/live_frame.h"

namespace zv {

LiveFrame::LiveFrame(const Renderer& renderer, Form1 form)
    : renderer_(renderer),
      form_(std::move(form)),
      width_(Form1::ClientWidth),
      height_(Form1::ClientHeight),
      frame_(Form1::ClientWidth, Form1::ClientHeight) {
  redrawAll();
}

void LiveFrame::resize(int width, int height) {
  width_ = width;
  height_ = height;
  if (keepPixels_) frame_.resize(width, height);
  redrawAll();
}

void LiveFrame::setColours(const DesktopColours& colours) {
  if (colours == colours_) return;
  // Stored before redrawAll(), which paints with colours_.
  colours_ = colours;
  redrawAll();
}

void LiveFrame::keepPixels(bool keep) {
  if (keep == keepPixels_) return;
  keepPixels_ = keep;
  // Without pixels the frame gives its memory back; with them again it is drawn whole.
  frame_.resize(keep ? width_ : 0, keep ? height_ : 0);
  redrawAll();
}

void LiveFrame::drawInto(const Rect& area, const XrgbImage& image) const {
  renderer_.draw(form_, image, intersect(area, bounds()), colours_);
}

void LiveFrame::redrawAll() {
  if (keepPixels_) renderer_.drawAll(form_, frame_, colours_);
  changed_.assign(1, bounds());
}

std::vector<Rect> LiveFrame::takeChangedAreas() {
  std::vector<Rect> out;
  out.swap(changed_);
  return out;
}

void LiveFrame::repaintSince(const SceneAppearance& before) {
  for (const Rect& area : changedAreas(before, appearanceOf(form_), bounds())) {
    if (keepPixels_) renderer_.draw(form_, frame_, area, colours_);
    changed_.push_back(area);
  }
}

}  // namespace zv

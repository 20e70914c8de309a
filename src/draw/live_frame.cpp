// LiveFrame: apply a change, then redraw exactly the areas it changed.
#include "draw/live_frame.h"

namespace zv {

LiveFrame::LiveFrame(const Renderer& renderer, Form1 form)
    : renderer_(renderer), form_(std::move(form)), frame_(Form1::ClientWidth, Form1::ClientHeight) {
  redrawAll();
}

void LiveFrame::resize(int width, int height) {
  frame_.resize(width, height);
  redrawAll();
}

void LiveFrame::setColours(const DesktopColours& colours) {
  if (colours == colours_) return;
  // Stored before redrawAll(), which paints with colours_.
  colours_ = colours;
  redrawAll();
}

void LiveFrame::redrawAll() {
  renderer_.drawAll(form_, frame_, colours_);
  changed_.assign(1, frame_.bounds());
}

std::vector<Rect> LiveFrame::takeChangedAreas() {
  std::vector<Rect> out;
  out.swap(changed_);
  return out;
}

void LiveFrame::repaintSince(const SceneAppearance& before) {
  // A visible object that moved gives its old and new places, merged where they overlap: 10 pixels
  // wide, going from x 20 to x 25, it repaints x 20 up to 35 once.
  for (const Rect& area : changedAreas(before, appearanceOf(form_), frame_.bounds())) {
    renderer_.draw(form_, frame_, area, colours_);
    // Areas of successive changes are not merged with each other, so pending ones may overlap.
    changed_.push_back(area);
  }
}

}  // namespace zv

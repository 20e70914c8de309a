// LiveFrame: run a handler, then redraw exactly the areas it changed.
#include "scene/live_frame.h"

namespace zv {

LiveFrame::LiveFrame(const Renderer& renderer, Form1 form)
    : renderer_(renderer), form_(std::move(form)), frame_(Form1::ClientWidth, Form1::ClientHeight) {
  redrawAll();
}

void LiveFrame::key(std::uint16_t code) {
  // Taken before the handler runs, since repaintSince() can only find the changes by comparing it
  // with the form afterwards.
  const SceneAppearance before = appearanceOf(form_);
  form_.OnKeyPress(code);
  repaintSince(before);
}

void LiveFrame::tick() {
  const SceneAppearance before = appearanceOf(form_);
  form_.OnTick();
  repaintSince(before);
}

void LiveFrame::resize(int width, int height) {
  frame_.resize(width, height);
  // Also drops pending areas measured against the old size.
  redrawAll();
}

void LiveFrame::redrawAll() {
  renderer_.drawAll(form_, frame_);
  // Replaces the pending list, as the full bounds cover every earlier area.
  changed_.assign(1, frame_.bounds());
}

std::vector<Rect> LiveFrame::takeChangedAreas() {
  std::vector<Rect> out;
  // Swapping with an empty vector hands each area out once.
  out.swap(changed_);
  return out;
}

void LiveFrame::repaintSince(const SceneAppearance& before) {
  for (const Rect& area : changedAreas(before, appearanceOf(form_), frame_.bounds())) {
    renderer_.draw(form_, frame_, area);
    // Appended, so several events add up until takeChangedAreas().
    changed_.push_back(area);
  }
}

}  // namespace zv

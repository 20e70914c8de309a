// A Form1 with its framebuffer kept current: each handler call redraws only what it changed.
#pragma once

#include <vector>

#include "scene/render.h"

namespace zv {

// The game session and the benchmarks drive the scene through this, one event at a time, and
// present (or count) the areas each event redrew.
class LiveFrame {
 public:
  // Draws `form` in full; the whole frame is pending as changed. Keeps a reference to the
  // renderer, which must outlive this.
  explicit LiveFrame(const Renderer& renderer, Form1 form = Form1{});

  // Runs one handler, then redraws the areas it changed and adds them to the pending list.
  void key(std::uint16_t code);
  void tick();
  // Resizes the frame to the window's client area and redraws all of it.
  void resize(int width, int height);

  const Form1& form() const { return form_; }
  // For setting up a state directly (benchmarks, tests); call redrawAll() afterwards.
  Form1& form() { return form_; }
  void redrawAll();
  const Framebuffer& frame() const { return frame_; }
  // The areas redrawn since the last call, for presenting.
  std::vector<Rect> takeChangedAreas();

 private:
  void repaintSince(const SceneAppearance& before);

  const Renderer& renderer_;
  Form1 form_;
  Framebuffer frame_;
  std::vector<Rect> changed_;
};

}  // namespace zv

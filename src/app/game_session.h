// The running game: Form1, its renderer and framebuffer, fed by the platform's event loop.
#pragma once

#include <vector>

#include "platform/platform.h"
#include "scene/form1.h"
#include "scene/render.h"

namespace zv {

class GameSession final : public platform::Host {
 public:
  // Decodes the built-in pictures and draws the start frame. Throws if a built-in file is bad.
  GameSession();

  void onCharacter(std::uint16_t code) override;
  void onTick() override;
  void onResize(int width, int height) override;
  const Framebuffer& frame() const override { return frame_; }
  std::vector<Rect> takeChangedAreas() override;

  const Form1& form() const { return form_; }

 private:
  // Redraws what changed since `before` and records those areas for presenting.
  void repaintSince(const SceneAppearance& before);

  PictureCatalogue pictures_;
  Renderer renderer_;
  Form1 form_;
  Framebuffer frame_;
  std::vector<Rect> changed_;
};

}  // namespace zv

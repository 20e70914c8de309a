// The running game: the built-in pictures, the renderer and the live frame, fed by the platform.
#pragma once

#include "platform/platform.h"
#include "scene/live_frame.h"

namespace zv {

class GameSession final : public platform::Host {
 public:
  // Decodes the built-in pictures and draws the start frame. Throws if a built-in file is bad.
  GameSession()
      : pictures_(PictureCatalogue::fromEmbeddedFiles()), renderer_(pictures_), live_(renderer_) {}

  void onCharacter(std::uint16_t code) override { live_.key(code); }
  void onTick() override { live_.tick(); }
  void onResize(int width, int height) override { live_.resize(width, height); }
  const Framebuffer& frame() const override { return live_.frame(); }
  std::vector<Rect> takeChangedAreas() override { return live_.takeChangedAreas(); }

  const Form1& form() const { return live_.form(); }

 private:
  PictureCatalogue pictures_;
  Renderer renderer_;
  LiveFrame live_;
};

}  // namespace zv

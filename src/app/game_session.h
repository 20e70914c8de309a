// The running game: the built-in pictures, the renderer and the live frame, fed by a backend.
#pragma once

#include <cstdint>
#include <vector>

#include "draw/icon.h"
#include "draw/live_frame.h"
#include "platform/platform.h"

namespace zv {

class GameSession final : public platform::Host {
 public:
  // Decodes the built-in pictures and draws the start frame. Throws if a built-in file is bad.
  GameSession()
      : pictures_(PictureCatalogue::fromEmbeddedFiles()), renderer_(pictures_), live_(renderer_) {}

  void onCharacter(std::uint16_t code) override { live_.key(code); }
  void onTick() override { live_.tick(); }
  void onResize(int width, int height) override { live_.resize(width, height); }
  void onDesktopColours(const DesktopColours& colours) override { live_.setColours(colours); }
  const Framebuffer& frame() const override { return live_.frame(); }
  Rect frameBounds() const override { return live_.bounds(); }
  std::vector<Rect> takeChangedAreas() override { return live_.takeChangedAreas(); }
  void keepFrame(bool keep) override { live_.keepPixels(keep); }
  void drawFrame(const Rect& area, const XrgbImage& image) const override {
    live_.drawInto(area, image);
  }

  const Form1& form() const { return live_.form(); }

 private:
  PictureCatalogue pictures_;
  Renderer renderer_;
  LiveFrame live_;
};

// The window every backend opens for the game: Form1's caption, place, size and tick, and the
// program icon drawn at iconSize pixels and at any other size a backend asks for; no launcher's
// tokens (a desktop main adds those it was started with).
inline platform::WindowConfig gameWindow(const Form1& form, int iconSize) {
  return platform::WindowConfig{Form1::Caption,
                                Form1::StartX,
                                Form1::StartY,
                                Form1::ClientWidth,
                                Form1::ClientHeight,
                                form.Timer1.Interval,
                                iconSize,
                                programIcon(iconSize),
                                programIcon,
                                {},
                                {}};
}

}  // namespace zv

// The platform layer: the one window, its event loop and timer, and presenting changed areas.
// This interface is free of SDL types; only platform_sdl.cpp includes SDL.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "scene/framebuffer.h"
#include "scene/geometry.h"

namespace zv::platform {

struct WindowSpec {
  std::string_view caption;
  int x;  // screen position of the client area's top-left corner
  int y;
  int width;  // client area size
  int height;
  int tickIntervalMs;
  int iconSize;                         // the icon is iconSize x iconSize pixels
  std::span<const std::uint32_t> icon;  // 0xAARRGGBB, rows from the top
};

// The game side of the event loop. Every call comes on the main thread, one at a time.
class Host {
 public:
  virtual ~Host() = default;
  // One typed character (every key repeat too), as a 16-bit code.
  virtual void onCharacter(std::uint16_t code) = 0;
  // One tick of the timer; never two at once, however late the loop is.
  virtual void onTick() = 0;
  // The client area is now width x height; the whole frame must be drawn again.
  virtual void onResize(int width, int height) = 0;
  // The frame the window shows.
  virtual const Framebuffer& frame() const = 0;
  // The areas of frame() redrawn since the last call; the loop presents exactly these.
  virtual std::vector<Rect> takeChangedAreas() = 0;
};

// Opens the window, shows the host's frame and runs the event loop until the window is closed
// (close button, window manager, SIGINT or SIGTERM). Returns the process exit code: 0 after a
// close, 1 when there is no desktop display or the window cannot be made (one line on stderr).
int runWindow(const WindowSpec& config, Host& host);

}  // namespace zv::platform

// What a platform backend offers the game, and what the game offers a backend.
// Free of platform types: each backend folder (x11/, wayland/, win32/, web/) includes its own
// system headers in its .cpp files only, and translates its events into Host calls in one place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "draw/framebuffer.h"
#include "draw/render.h"

namespace zv::platform {

// The window a backend opens: Form1's fixed values and the program icon.
struct WindowConfig {
  std::string_view caption;
  int x;  // screen position of the client area's top-left corner
  int y;
  int width;  // client area size
  int height;
  int tickIntervalMs;
  int iconSize;                     // the icon is iconSize x iconSize pixels
  std::vector<std::uint32_t> icon;  // 0xAARRGGBB, rows from the top
  // The same icon drawn at another size, for a desktop that shows it larger at a high scale
  // (null: `icon` is the only one).
  std::vector<std::uint32_t> (*drawIcon)(int size) = nullptr;
  // What the desktop's launcher passed to be handed back once the window shows, so that the
  // launcher's busy state ends and the window may take the focus; empty when started otherwise.
  std::string activationToken;  // XDG_ACTIVATION_TOKEN: xdg_activation_v1.activate (Wayland)
  std::string startupId;        // DESKTOP_STARTUP_ID: startup notification (X11)
};

// The game side of the event loop. Every call comes on the one user-interface thread, one at
// a time, and each runs to its end before the backend handles the next event.
class Host {
 public:
  virtual ~Host() = default;
  // One typed character (every key repeat too), as a 16-bit code.
  virtual void onCharacter(std::uint16_t code) = 0;
  // One tick of the timer; never two at once, however late the loop is.
  virtual void onTick() = 0;
  // The client area is now width x height; the whole frame must be drawn again.
  virtual void onResize(int width, int height) = 0;
  // The desktop's colour roles (at start, and whenever the user changes them).
  virtual void onDesktopColours(const DesktopColours& colours) = 0;
  // The frame the window shows: its pixels while the host keeps them (keepFrame), else empty.
  virtual const Framebuffer& frame() const = 0;
  // The frame's size in game pixels: the client area of the last onResize.
  virtual Rect frameBounds() const = 0;
  // The areas of the frame redrawn since the last call; the backend presents exactly these.
  virtual std::vector<Rect> takeChangedAreas() = 0;
  // Whether the host keeps the frame's pixels, as it does from the start. A backend that shows
  // the frame 1:1 in 32-bit XRGB memory of its own (an X image of a depth-24 visual, a wl_shm
  // buffer) turns it off before it makes that memory, and draws each changed area there with
  // drawFrame() when it presents: one frame in memory, not two. Turned on again (a whole scale
  // of 2, a 16-bit visual), the frame is drawn whole and all of it is a changed area.
  virtual void keepFrame(bool keep) = 0;
  // Draws `area` (game pixels) of the frame as it is now into `image`, game pixel (x, y) at
  // image pixel (x, y), clipped to both. Changes nothing: the same pixels frame() holds.
  virtual void drawFrame(const Rect& area, const XrgbImage& image) const = 0;
};

// A backend's run function returns this, before showing anything, when its display system is
// not there at all (no X server to connect to, say), so that the program can try the next one
// (the Linux desktop's order: src/app/game_main.cpp).
inline constexpr int kNoDisplay = -1;

}  // namespace zv::platform

// The SDL2 backend's entry point.
#pragma once

#include "platform/platform.h"

namespace zv::sdl {

// Opens the window through SDL (SDL_VIDEODRIVER if set; else Wayland where WAYLAND_DISPLAY is
// set, then X11 where DISPLAY is), shows the host's frame and runs the event loop until the
// window is closed (close button, window manager, SIGINT or SIGTERM, or the window destroyed by
// another X client). Returns the process exit code: 0 after a close; 1 when no desktop display
// opens, the window cannot be made or drawn into, or the Wayland compositor is lost (one line
// on stderr saying what was tried and why).
int runWindow(const platform::WindowConfig& config, platform::Host& host);

}  // namespace zv::sdl

// The SDL2 backend's entry point.
#pragma once

#include "platform/platform.h"

namespace zv::sdl {

// Opens the window through SDL, shows the host's frame and runs the event loop until the window
// is closed (close button, window manager, SIGINT or SIGTERM). Returns the process exit code:
// 0 after a close, 1 when there is no desktop display or the window cannot be made (one line on
// stderr).
int runWindow(const platform::WindowConfig& config, platform::Host& host);

}  // namespace zv::sdl

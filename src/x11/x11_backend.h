// The X11 backend's entry point.
#pragma once

#include "platform/platform.h"

namespace zv::x11 {

// Opens the window on the X display named by DISPLAY, shows the host's frame and runs the event
// loop until the window is closed (window manager close, the window destroyed by another
// client, SIGINT, SIGTERM or SIGHUP). Returns the process exit code: 0 after a close, 1 when the
// window cannot be shown (one line on stderr: also when the X server refuses the connection or
// has no such screen, or DISPLAY is no display name), or platform::kNoDisplay, having shown and
// printed nothing, when no X server answers at DISPLAY. A lost connection ends the process with
// exit code 1 and one line on stderr. `config.startupId` is the launch the window answers (a
// launcher's DESKTOP_STARTUP_ID, empty for none): the window carries it, and the launcher hears
// once the first frame is on the screen.
int runWindow(const platform::WindowConfig& config, platform::Host& host);

}  // namespace zv::x11

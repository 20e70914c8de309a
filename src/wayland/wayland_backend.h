// The Wayland backend's entry point.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zv::wayland {

// Opens the window on the Wayland compositor that WAYLAND_DISPLAY names (or wayland-0 in
// XDG_RUNTIME_DIR, or the socket WAYLAND_SOCKET passes), shows the host's frame and runs the
// event loop until the window is closed (the compositor's or the title bar's close, SIGINT,
// SIGTERM or SIGHUP). Returns the process exit code: 0 after a close; 1, with one line on stderr,
// when the compositor offers no way to show the window, refuses it or goes away; or
// platform::kNoDisplay, having shown and printed nothing, when no compositor answers.
int runWindow(const platform::WindowConfig& config, platform::Host& host);

// Where runWindow looks for the compositor, for a message when none answers there: "the
// Wayland compositor at /run/user/1000/wayland-0 (WAYLAND_DISPLAY is not set)".
std::string whereCompositorIs();

}  // namespace zv::wayland

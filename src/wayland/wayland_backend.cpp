// Wayland backend: the game window as a native Wayland client on libwayland-client, its frame in
// wl_shm buffers, run by the game's one event loop (platform::runEventLoop, which the X11 and
// null backends run too), waiting in poll() on the display's descriptor and a signalfd, with the
// 90 ms tick and the key repeat as deadlines of that poll. This file is the start; each job has
// a file of its own: globals.cpp (the registry, the globals, the outputs, a failed connection
// told), toplevel.cpp (the surface, its toplevel and decorations), seat.cpp (the keyboard),
// shm_buffers.cpp (the buffers) and loop.cpp (the loop, where events become Host calls, and the
// layout at each scale). The protocol code is what wayland-scanner makes, at build time, of the
// XML in protocols/.
//
// The window is an xdg_toplevel whose one size is both its minimum and maximum. Its decorations
// are decided once, after the first registry roundtrip, and the toplevel is never remade: the
// compositor's own where it offers zxdg_decoration_manager_v1 (KDE, sway, cage...), else
// libdecor's, whose plugin draws a title bar on the client's side (GNOME's mutter, weston).
//
// LIMITATIONS (the detail: docs/linux-desktops.md, docs/high-dpi.md):
//   - The compositor places the window: Wayland gives a client no say in its position.
//   - No window icon of its own: shells show the icon of the desktop entry app_id names.
//   - The keyboard of the first seat only; the pointer is not read.
//   - Without libdecor's plugin, a compositor that draws no decorations shows no title bar; one
//     that offers them yet answers with client-side mode leaves the window without a frame.
//   - High DPI in whole blocks only: a fractional scale (wp_fractional_scale_v1's, else an
//     output's mode over its xdg-output logical size) is rounded, halves up (150 % gives 2), and
//     shown 1:1 through a viewport; without wp_viewporter, the nearest whole buffer scale.
//   - The tick starts with the first frame shown, after the compositor's first configure.
//   - Keys that arrive in one read of the socket are handled together, shown in one commit.
//   - The launcher's XDG_ACTIVATION_TOKEN is handed back once (xdg-activation), when the window
//     is mapped; whether that focuses it is the compositor's choice.
// DEPENDENCIES: libwayland-client, libdecor-0 (its plugin only where there is no xdg-decoration),
//   libxkbcommon (through zv_desktop); wayland-scanner (libwayland-bin) at build time; Linux
//   (memfd_create, signalfd).
#include "wayland/wayland_backend.h"

#include <errno.h>
#include <wayland-client.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/environment.h"
#include "platform/event_loop.h"
#include "wayland/client.h"

namespace zv::wayland {
namespace {

// libwayland reports some failures itself on stderr (a missing XDG_RUNTIME_DIR, a protocol
// error); the game says in its own one line what failed.
void quietLog(const char*, va_list) {}

}  // namespace

int Client::run() {
  wl_log_set_handler_client(quietLog);
  if (!g_.connect()) return platform::kNoDisplay;
  // SIGINT, SIGTERM and SIGHUP close the window: read from a descriptor in the poll set. Made
  // before libdecor can start a thread, so that every thread leaves the signals to it.
  signals_.emplace();
  if (!signals_->valid()) {
    std::perror("zozu-velko: signalfd");
    return 1;
  }
  if (!setUp()) return 1;
  return platform::runEventLoop(*this, host_, std::chrono::milliseconds(config_.tickIntervalMs));
}

// What the compositor offers is read, what the window needs is bound, and the window is made;
// false, having said why in one line, where it cannot be.
bool Client::setUp() {
  if (!g_.readRegistry(out_, in_)) failedAtStart(g_.display());
  if (const std::string missing = g_.missing(); !missing.empty()) {
    std::fprintf(stderr,
                 "zozu-velko: the Wayland compositor at %s offers no %s: no window can "
                 "be shown there\n",
                 whereCompositorIs().c_str(), missing.c_str());
    return false;
  }
  // Decided once: the compositor's own decorations where it offers them, else libdecor's.
  const bool serverSide = g_.offers().decorations.offered();
  g_.bind(serverSide);
  // The formats, the seat's capabilities and the outputs' logical sizes arrive now.
  if (wl_display_roundtrip(g_.display()) < 0) failedAtStart(g_.display());
  if (!g_.xrgb()) {
    std::fprintf(stderr,
                 "zozu-velko: the Wayland compositor at %s offers wl_shm without its XRGB8888 "
                 "pixel format: the window's pixels cannot be sent\n",
                 whereCompositorIs().c_str());
    return false;
  }
  // The first buffers show the frame 1:1: it is drawn into them, and the host's own goes first.
  host_.keepFrame(false);
  if (!makeBuffers(config_.width, config_.height, 1, config_.width, config_.height)) return false;
  w_.createSurface(g_);
  w_.setOpaque(g_.compositor(), Size{config_.width, config_.height});
  if (!w_.createRole(g_, config_, serverSide)) return false;
  // Where the outputs already tell a fractional scale, the window is mapped at its size there.
  rescale();
  if (wl_display_flush(g_.display()) < 0 && errno != EAGAIN && errno != EPIPE)
    failedAtStart(g_.display());
  return exitCode_ < 0;
}

std::string whereCompositorIs() {
  if (platform::environmentValue("WAYLAND_SOCKET") != nullptr)
    return "the socket WAYLAND_SOCKET passes";
  const char* name = platform::environmentValue("WAYLAND_DISPLAY");
  if (name != nullptr && name[0] == '/') return std::string(name) + " (WAYLAND_DISPLAY)";
  const std::string socket = name != nullptr ? name : "wayland-0";
  const std::string why = name != nullptr ? "WAYLAND_DISPLAY" : "WAYLAND_DISPLAY is not set";
  const char* runtime = platform::environmentValue("XDG_RUNTIME_DIR");
  if (runtime == nullptr) return socket + " (" + why + "; XDG_RUNTIME_DIR, its folder, is not set)";
  return std::string(runtime) + "/" + socket + " (" + why + ")";
}

int runWindow(const platform::WindowConfig& config, platform::Host& host) {
  Client client(config, host);
  return client.run();
}

}  // namespace zv::wayland

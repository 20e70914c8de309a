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
// The window is a wl_surface with the xdg_toplevel role (xdg-shell): the caption as title, the
// desktop entry's name as app_id (so the shell shows the program's icon), and one size as both
// its minimum and maximum, which keeps it at the client area's size. Its decorations are decided
// once, after the first registry roundtrip, and the toplevel is never remade: where the
// compositor offers zxdg_decoration_manager_v1 (KDE, sway, cage...) it draws them itself
// (server side); where it does not (GNOME's mutter, weston), libdecor makes the toplevel and its
// plugin draws a title bar on the client's side.
//
// LIMITATIONS:
//   - The compositor places the window: Wayland gives a client no say in its position.
//   - No window icon of its own: Debian 12's xdg-shell has no icon request; shells take the
//     icon of the desktop entry that app_id names (installed by the package).
//   - The keyboard of the first wl_seat only; the pointer is not read (the game takes no mouse
//     input; libdecor's plugin reads it over its title bar).
//   - A compositor that offers xdg-decoration yet answers with client-side mode gets a window
//     without a frame: libdecor could only decorate a toplevel made anew.
//   - Without libdecor's plugin (Debian's libdecor-0-plugin-1-cairo) a compositor without
//     xdg-decoration shows the window without a title bar, and libdecor says so on stderr.
//   - High DPI in whole blocks only. At a whole scale the buffer scale s is
//     wl_surface.preferred_buffer_scale where the compositor sends it (wl_compositor v6, built
//     only against a libwayland that knows it: Debian 12's 1.21 does not), else the largest
//     wl_output.scale of the outputs the surface is on (wayland/buffer_scale.h); each game
//     pixel is an s x s block of a buffer of 493s x 390s with wl_surface.set_buffer_scale(s),
//     which the compositor shows at the window's size without resampling. Until the surface is
//     on an output (its first frame) the scale is 1; a new scale (another output, its scale
//     changed) makes new buffers and sends the whole frame at it.
//   - At a fractional scale f (wp_fractional_scale_v1, with wp_viewporter; kwin offers both)
//     the blocks are s = f rounded, halves up (150 % and 175 % give 2, 125 % gives 1), in a
//     buffer of exactly the surface's device pixels at buffer scale 1, which the viewport maps
//     1:1 onto the surface (fractionalLayout): at 150 % a surface of 658 x 520, a
//     buffer of 987 x 780, the frame's 986 x 780 blocks and one device column of background.
//     A buffer of scale 2 in a surface of 493 x 390 would be resampled to 740 x 585 by the
//     compositor: kwin_wayland 5.27 at --scale 1.5 samples it nearest, so the game's pixels came
//     out 1 and 2 device pixels wide by turns, where this rule shows the frame bit for bit
//     (e2e.wayland.fractional_150). kwin 5.27 places windows in logical pixels, though: at an
//     odd place (a title bar of an odd height, a window in the middle) the 1:1 buffer lies half
//     a device pixel off and kwin smooths it, which no client can prevent.
//   - The tick starts with the first frame shown, after the compositor's first configure: a
//     compositor that never configures the window never runs the game either.
//   - Keys that arrive in one read of the socket are handled together and shown in one commit:
//     libwayland dispatches what it read only as a whole, so the loop cannot present each key's
//     change before the next key as it does on X11. A key's modifiers come in the same stream,
//     so handling them one by one later would type with the wrong ones.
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
  g_.bind(serverSide, in_);
  // The formats (and the seat's capabilities) arrive now.
  if (wl_display_roundtrip(g_.display()) < 0) failedAtStart(g_.display());
  if (!g_.xrgb()) {
    std::fprintf(stderr,
                 "zozu-velko: the Wayland compositor at %s offers wl_shm without its XRGB8888 "
                 "pixel format: the window's pixels cannot be sent\n",
                 whereCompositorIs().c_str());
    return false;
  }
  if (!makeBuffers(config_.width, config_.height, 1, config_.width, config_.height)) return false;
  w_.createSurface(g_);
  w_.setOpaque(g_.compositor(), Size{config_.width, config_.height});
  if (!w_.createRole(g_, config_, serverSide)) return false;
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

// X11 backend: the game window straight on Xlib, its frame sent with MIT-SHM (or XPutImage),
// run by the game's one event loop (platform::runEventLoop, which the Wayland and null backends
// run too), waiting in poll() on the X connection and a signalfd until the 90 ms tick's deadline.
// This file is the start; each job has a file of its own: display.cpp (the connection and why it
// failed, the atoms), frame_image.cpp (the visual and the image), managed_window.cpp (the window
// and the window manager), scale_sources.cpp (the desktop's scale, watched), server_keyboard.cpp
// (the keymap) and loop.cpp (the loop, where X events become Host calls).
//
// LIMITATIONS (the detail: docs/linux-desktops.md, docs/high-dpi.md):
//   - TrueColor visuals of 16 or 32 bits per pixel only (depths 16, 24 and 30); on a server
//     that offers none the game says so and exits 1.
//   - A border that cannot be dragged, asked with the Motif hints. Where the window manager does
//     not honour them (kwin, mutter) or lists no allowed actions (i3, no manager), the size
//     hints fix the size, which takes the maximize button away there.
//   - The client area lands at the asked place (from the primary monitor's corner, inside its
//     work area where it would not lie wholly on one monitor) where the manager honours
//     StaticGravity, or puts its frame's corner there (then corrected once); any other manager
//     places it itself. The monitors are read once, at start.
//   - High DPI in whole blocks only, from GDK_SCALE, XSETTINGS or Xft.dpi: 150 % gives 2 x 2
//     blocks, 125 % keeps 1 x 1.
//   - No input method (XIM): a dead key or a compose sequence types the composed character,
//     which the game ignores. Without the XKB extension no key types anything.
//   - MIT-SHM needs the server on this machine; elsewhere (ssh -X) every frame goes through
//     XPutImage.
// POSSIBLE IMPROVEMENTS:
//   - Follow the monitors while running (RandR's notify events): a monitor unplugged now leaves
//     the window where it was.
// DEPENDENCIES: libX11, libXext (MIT-SHM), libXrandr and libXinerama (the monitors), libxcb (the
//   reason a connection failed), libX11-xcb and libxkbcommon-x11 (the keymap); Linux (signalfd,
//   through zv_desktop). No mutable globals: the error handlers need no state, and the signals
//   arrive through a signalfd.
#include "x11/x11_backend.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "desktop/close_signals.h"
#include "x11/display.h"
#include "x11/frame_image.h"
#include "x11/loop.h"
#include "x11/managed_window.h"
#include "x11/pixel_format.h"
#include "x11/scale_sources.h"

namespace zv::x11 {

using platform::Host;
using platform::WindowConfig;

int runWindow(const WindowConfig& config, Host& host) {
  int failure = 0;
  const std::unique_ptr<Connection> connection = Connection::open(failure);
  if (connection == nullptr) return failure;

  // SIGINT, SIGTERM and SIGHUP close the window: read from a descriptor in the poll set.
  const desktop::CloseSignals signals;
  if (!signals.valid()) {
    std::perror("zozu-velko: signalfd");
    return 1;
  }

  // The scale, before anything is sized by it.
  Display* d = connection->display();
  ScaleSources scaleSources(*connection);
  const int scale = scaleSources.scale();
  const ClientArea window = scaled(config, scale);

  // The pixels: a visual the frame can be converted to, and the image, before the window.
  const VisualChoice visual = chooseVisual(d);
  if (visual.visual == nullptr) {
    std::fprintf(stderr,
                 "zozu-velko: the X display %s offers no TrueColor visual of 16, 24 or 30 bits\n",
                 DisplayString(d));
    return 1;
  }
  FrameImage image(d, visual);
  // Where the frame is drawn into the image itself, the host's own frame goes before the image
  // is made: one frame in memory, at no moment two.
  host.keepFrame(!image.drawsDirectly(scale));
  if (!image.create(XShmQueryExtension(d) == True, window.width, window.height)) {
    std::fputs("zozu-velko: out of memory for the window's image\n", stderr);
    return 1;
  }

  // The window, described to a window manager, then shown; the loop runs the game in it.
  ManagedWindow managed(*connection, visual, config, scale);
  managed.map();
  Loop loop(*connection, signals, host, image, managed, scaleSources,
            std::chrono::milliseconds(config.tickIntervalMs));
  return loop.run();
}

}  // namespace zv::x11

// X11 backend: the game window straight on Xlib, its frame sent with MIT-SHM (or XPutImage),
// run by the game's one event loop (platform::runEventLoop, which the Wayland and null backends
// run too), waiting in poll() on the X connection and a signalfd until the 90 ms tick's deadline.
// This file is the start; each job has a file of its own: display.cpp (the connection and why it
// failed, the atoms), frame_image.cpp (the visual and the image), managed_window.cpp (the window
// and the window manager), scale_sources.cpp (the desktop's scale, watched), server_keyboard.cpp
// (the keymap) and loop.cpp (the loop, where X events become Host calls).
//
// LIMITATIONS:
//   - TrueColor visuals of 16 or 32 bits per pixel only (depths 16, 24 and 30); on a server
//     that offers none it says so and exits 1.
//   - Typed characters come from xkbcommon (desktop::Keyboard) with the keymap the X server
//     describes (xkbcommon-x11), read again when the layout changes (setxkbmap, another
//     keyboard); the modifiers and the layout group come from each key press's state field, so
//     AZERTY's Shift+minus gives "6" and the keypad types digits only with Num Lock. A dead key
//     or a compose sequence (the locale's table, XCOMPOSEFILE, ~/.XCompose) types the composed
//     character, which the game ignores. No input method (XIM): its pre-edit would only hold
//     back plain characters, which are all the game's commands. The keymap is read after the
//     first frame is out (or at the first key press), so the start does not wait for it; on a
//     server without the XKB extension no key types anything.
//   - A fixed size: the Motif hints ask for a border that cannot be dragged and keep the
//     maximize button. Where the window manager lists each window's allowed actions (EWMH) and
//     leaves resizing out (openbox, xfwm4, icewm, fluxbox), the size hints set only the minimum,
//     so that a maximize can enlarge the window. Where it lists resizing all the same (kwin and
//     mutter ignore the Motif hints) or lists no actions at all (i3, no manager), min = max fixes
//     the size: that also takes the maximize button away there, and a tiling manager floats it.
//   - The client area lands at the asked place under window managers that honour
//     StaticGravity (ICCCM). One that puts its frame's corner there instead (i3) gets one
//     request for the asked place, made once it has framed and configured the window, never
//     from a passing first place (kwin frames the window at (0, 0) before it moves it where
//     asked). A manager that places windows itself is left to do so, and one that takes the
//     request as its frame's place too keeps the frame there.
//   - Without a window manager (nobody owns WM_Sn, and the window is not framed) the window
//     takes the keyboard focus when it maps; under one, the manager gives it.
//   - High DPI: each game pixel is an s x s block of device pixels, s from GDK_SCALE, else the
//     XSETTINGS manager's Gdk/WindowScalingFactor, else Xft.dpi in the root window's
//     RESOURCE_MANAGER (halves up: 144 gives 2), else 1 (x11/scale_settings.h). The client is
//     493s x 390s at (72s, 98s), the size hints and the place rule scaled alike, and the icon
//     is offered at 16s and 32s too. A change of the XSETTINGS value or of RESOURCE_MANAGER
//     (xrdb -merge) while the game runs redraws the whole client at the new scale and asks for
//     the new size where the window stays; GDK_SCALE is read once, and where it has a value
//     nothing else is read or watched. Only whole scales: a desktop at 150 % (144 DPI) gets
//     2 x 2 blocks, and Xft.dpi 120 (125 %) keeps 1.
//   - The image has the window's size in device pixels and the frame that size divided by s,
//     rounded up (a last block cut by the window's edge shows its left or top part), also far
//     beyond the screen (another client may resize a window that no manager holds): 12000 x
//     9000 at s = 1 takes some 750 MB while it lasts, and both give it back when the window
//     shrinks.
//   - MIT-SHM needs the server on this machine; elsewhere (ssh -X, a container without the
//     shared IPC namespace) the attach fails and every frame goes through XPutImage.
//   - Why a display cannot be opened comes from what the server said during the connection
//     set-up (libxcb writes it to stderr, where the backend catches it for its one line) and
//     from libxcb's error code; a server that closes the connection without a reason counts as
//     no server.
// DEPENDENCIES: libX11, libXext (MIT-SHM), libxcb (the reason a connection failed),
//   libX11-xcb and libxkbcommon-x11 (the keymap); Linux (signalfd, through zv_desktop). No
//   mutable globals: the error handlers need no state, and the signals arrive through a
//   signalfd.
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
  const WindowConfig window = scaled(config, scale);

  // The pixels: a visual the frame can be converted to, and the image, before the window.
  const VisualChoice visual = chooseVisual(d);
  if (visual.visual == nullptr) {
    std::fprintf(stderr,
                 "zozu-velko: the X display %s offers no TrueColor visual of 16, 24 or 30 bits\n",
                 DisplayString(d));
    return 1;
  }
  FrameImage image(d, visual);
  if (!image.create(XShmQueryExtension(d) == True, window.width, window.height)) {
    std::fputs("zozu-velko: out of memory for the window's image\n", stderr);
    return 1;
  }
  if (!supported(image.layout())) {
    std::fprintf(stderr, "zozu-velko: the X display %s has an unsupported pixel layout\n",
                 DisplayString(d));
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

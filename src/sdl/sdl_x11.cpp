// The SDL backend's X11-only parts, reached through SDL_GetWindowWMInfo.
#include "sdl/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>

namespace zv::sdl {
namespace {

// Xlib calls this when the connection to the X server breaks; it must not return.
int onXConnectionLost(Display*) {
  std::fputs("zozu-velko: lost the connection to the X display\n", stderr);
  std::_Exit(1);
}

}  // namespace

// The window itself is resizable so that maximizing can still enlarge it; the Motif hints keep
// the border from being dragged.
int setUpX11(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_FALSE || info.subsystem != SDL_SYSWM_X11) return -1;
  XSetIOErrorHandler(onXConnectionLost);
  enum : unsigned long {
    kFunctions = 1,
    kDecorations = 2,  // which fields count
    kFuncMove = 4,
    kFuncMinimize = 8,
    kFuncMaximize = 16,
    kFuncClose = 32,
    kDecorBorder = 2,
    kDecorTitle = 8,
    kDecorMenu = 16,
    kDecorMinimize = 32,
    kDecorMaximize = 64,
  };
  const unsigned long hints[5] = {
      kFunctions | kDecorations, kFuncMove | kFuncMinimize | kFuncMaximize | kFuncClose,
      kDecorBorder | kDecorTitle | kDecorMenu | kDecorMinimize | kDecorMaximize, 0, 0};
  Display* display = info.info.x11.display;
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, info.info.x11.window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
  return ConnectionNumber(display);
}

void waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, timeoutMs);
}

}  // namespace zv::sdl

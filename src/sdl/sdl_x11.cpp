// The SDL backend's X11-only parts, reached through SDL_GetWindowWMInfo.
#include "sdl/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "x11/motif_hints.h"

namespace zv::sdl {
namespace {

// Xlib calls this when the connection to the X server breaks; it must not return.
int onXConnectionLost(Display*) {
  std::fputs("zozu-velko: lost the connection to the X display\n", stderr);
  std::_Exit(1);
}

// Xlib calls this for an error reply. A window destroyed by another client (xdotool
// windowclose, say) makes every later request on it fail with BadWindow or BadDrawable, SDL's
// included, until the loop has seen the DestroyNotify and ends: those are expected and
// ignored. Any other error is a fault of the program: report it as Xlib would, and end.
int onXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  char text[160];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "zozu-velko: X error: %s (request %d.%d on 0x%lx)\n", text,
               error->request_code, error->minor_code, error->resourceid);
  std::_Exit(1);
}

Display* asDisplay(void* display) {
  return static_cast<Display*>(display);
}

bool getInfo(SDL_Window* window, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

// Asks for a frame whose border cannot be dragged, with minimize, maximize and close.
void setMotifHints(Display* display, Window window) {
  const auto& hints = x11::kFixedBorderMotifHints;
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints.data()),
                  static_cast<int>(hints.size()));
}

// ICCCM: a user-given position with static gravity places the client window itself at (x, y),
// not the frame the window manager adds around it. SDL's own size hints stay as they are.
void setPlaceHints(Display* display, Window window, int x, int y) {
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  long supplied = 0;
  if (XGetWMNormalHints(display, window, hints, &supplied) == 0) hints->flags = 0;
  hints->flags |= USPosition | PPosition | PWinGravity;
  hints->x = x;
  hints->y = y;
  hints->win_gravity = StaticGravity;
  XSetWMNormalHints(display, window, hints);
  XFree(hints);
}

// The atoms of a 32-bit ATOM list property of `window` contain `wanted`.
bool listHolds(Display* display, Window window, const char* property, const char* wanted) {
  const Atom prop = XInternAtom(display, property, True);
  const Atom want = XInternAtom(display, wanted, True);
  if (prop == None || want == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, window, prop, 0, 1024, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == want;
  }
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

X11Window::X11Window(SDL_Window* window, int x, int y) : sdlWindow_(window), wantX_(x), wantY_(y) {
  SDL_SysWMinfo info;
  if (!getInfo(window, info)) return;
  Display* display = info.info.x11.display;
  display_ = display;
  window_ = info.info.x11.window;
  fd_ = ConnectionNumber(display);
  XSetIOErrorHandler(onXConnectionLost);
  XSetErrorHandler(onXError);
  setMotifHints(display, window_);
  setPlaceHints(display, window_, x, y);
  // SDL passes raw X events on only as SDL_SYSWMEVENT; the filter takes the one it needs and
  // keeps them all out of the queue.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_SetEventFilter(&X11Window::filter, this);
}

X11Window::~X11Window() {
  if (fd_ >= 0) SDL_SetEventFilter(nullptr, nullptr);
}

int X11Window::filter(void* self, SDL_Event* event) {
  if (event->type != SDL_SYSWMEVENT) return 1;
  auto& me = *static_cast<X11Window*>(self);
  const XEvent& x = event->syswm.msg->msg.x11.event;
  if (x.type == DestroyNotify && x.xdestroywindow.window == me.window_) me.destroyed_ = true;
  return 0;
}

bool X11Window::eventsQueued() const {
  return fd_ >= 0 && XEventsQueued(asDisplay(display_), QueuedAlready) > 0;
}

void X11Window::onShown() {
  if (fd_ < 0) return;
  if (!borderChecked_) {
    borderChecked_ = true;
    Display* display = asDisplay(display_);
    // A window manager that lists the actions it allows (EWMH) and leaves out resizing has
    // honoured the Motif hints: the window may stay resizable for maximize. Any other (one
    // that offers resizing anyway, as weston's, or none at all) gets the fixed size itself.
    const bool honoured =
        listHolds(display, DefaultRootWindow(display), "_NET_SUPPORTED",
                  "_NET_WM_ALLOWED_ACTIONS") &&
        !listHolds(display, window_, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE");
    if (!honoured) SDL_SetWindowResizable(sdlWindow_, SDL_FALSE);
  }
  checkPlace();
}

void X11Window::checkPlace() {
  if (fd_ < 0 || placed_ || destroyed_) return;
  Display* display = asDisplay(display_);
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
  if (extents == None) return;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool framed = XGetWindowProperty(display, window_, extents, 0, 4, False, XA_CARDINAL, &type,
                                         &format, &count, &after, &data) == Success &&
                      type == XA_CARDINAL && count == 4;
  if (data != nullptr) XFree(data);
  if (!framed) return;  // no window manager, or it has not framed the window yet
  placed_ = true;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window_, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  if (x == wantX_ && y == wantY_) return;
  // This window manager placed the frame, not the client area, where asked: ask again,
  // off by the difference, once.
  XMoveWindow(display, window_, 2 * wantX_ - x, 2 * wantY_ - y);
  XFlush(display);
}

unsigned long plainX11Visual(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!getInfo(window, info)) return 0;
  Display* display = info.info.x11.display;
  XWindowAttributes attrs;
  if (XGetWindowAttributes(display, info.info.x11.window, &attrs) == 0) return 0;
  for (const int depth : {24, 32}) {
    XVisualInfo want{};
    want.screen = XScreenNumberOfScreen(attrs.screen);
    want.depth = depth;
    want.c_class = TrueColor;
    want.red_mask = 0xff0000;
    want.green_mask = 0xff00;
    want.blue_mask = 0xff;
    int n = 0;
    XVisualInfo* found =
        XGetVisualInfo(display,
                       VisualScreenMask | VisualDepthMask | VisualClassMask | VisualRedMaskMask |
                           VisualGreenMaskMask | VisualBlueMaskMask,
                       &want, &n);
    if (found != nullptr) {
      const unsigned long id = n > 0 ? found[0].visualid : 0;
      XFree(found);
      if (id != 0) return id;
    }
  }
  return 0;
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) != 0;
}

}  // namespace zv::sdl

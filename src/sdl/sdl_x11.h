// The SDL backend's X11-only parts: frame and place hints, the X error handlers, noticing the
// window destroyed from outside, and waiting on the X connection.
// Used by sdl_backend.cpp only; off X11 every call is a no-op.
#pragma once

struct SDL_Window;
union SDL_Event;

namespace zv::sdl {

// The X side of the game's SDL window. Made while the window is still hidden.
class X11Window {
 public:
  // When `window` is on X11: installs the handlers for a lost X server and for errors about a
  // window that no longer exists; asks the window manager for a frame that cannot be dragged to
  // another size while keeping minimize, maximize and close; asks for the client area itself at
  // (x, y) (WM_NORMAL_HINTS with a user position and static gravity); watches for the window's
  // destruction by another client. Off X11 the object does nothing and fd() is -1.
  X11Window(SDL_Window* window, int x, int y);
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  bool onX11() const { return fd_ >= 0; }
  // The X connection's file descriptor, or -1.
  int fd() const { return fd_; }
  // True when Xlib has read events that nobody has taken yet (no read on the socket).
  bool eventsQueued() const;
  // True once another client destroyed the window (DestroyNotify seen).
  bool destroyed() const { return destroyed_; }
  // Called when the window has been shown: fixes its size unless the window manager shows that
  // it keeps the border from being dragged (no resize among the window's allowed actions), and
  // checks its place.
  void onShown();
  // Called when the window has been shown or moved: where a window manager framed the window
  // and put the client area elsewhere than asked, moves it once by the difference.
  void checkPlace();

 private:
  static int filter(void* self, SDL_Event* event);

  SDL_Window* sdlWindow_;
  void* display_ = nullptr;  // Display*, kept opaque to the backend
  unsigned long window_ = 0;
  int fd_ = -1;
  int wantX_;
  int wantY_;
  bool placed_ = false;
  bool borderChecked_ = false;
  bool destroyed_ = false;
};

// A TrueColor visual with 8 bits per channel (depth 24, else 32) on the screen of `window`, for a
// screen whose default visual SDL cannot draw into (30-bit colour); 0 when there is none or
// `window` is not on X11.
unsigned long plainX11Visual(SDL_Window* window);

// Sleeps until `fd` is readable, a signal arrives or `timeoutMs` has passed; false on a timeout.
bool waitReadable(int fd, int timeoutMs);

}  // namespace zv::sdl

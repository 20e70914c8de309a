// The SDL backend's X11-only parts: frame hints, the lost-server handler, waiting on the socket.
// Used by sdl_backend.cpp only; everything here is a no-op off X11.
#pragma once

struct SDL_Window;

namespace zv::sdl {

// When `window` is on X11: installs the handler that reports a lost X server, asks the window
// manager for a frame that cannot be dragged to another size while keeping minimize, maximize
// and close, and returns the X connection's file descriptor. Returns -1 off X11.
int setUpX11(SDL_Window* window);

// Sleeps until `fd` is readable, a signal arrives or `timeoutMs` has passed.
void waitReadable(int fd, int timeoutMs);

}  // namespace zv::sdl

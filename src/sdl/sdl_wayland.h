// The SDL backend's Wayland-only part: telling a lost compositor from a close.
// Used by sdl_backend.cpp only.
#pragma once

struct SDL_Window;

namespace zv::sdl {

// True when `window` is on Wayland and its connection to the compositor has failed (the
// compositor ended or dropped the client). SDL reports that only as SDL_QUIT, as it does a
// SIGTERM; the connection's error tells the two apart.
bool waylandConnectionLost(SDL_Window* window);

}  // namespace zv::sdl

// The SDL backend's Wayland-only part, reached through SDL_GetWindowWMInfo.
#include "sdl/sdl_wayland.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client-core.h>

namespace zv::sdl {

bool waylandConnectionLost(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_FALSE || info.subsystem != SDL_SYSWM_WAYLAND)
    return false;
  return info.info.wl.display != nullptr && wl_display_get_error(info.info.wl.display) != 0;
}

}  // namespace zv::sdl

// zozu-velko on Linux and other systems with SDL: picks a backend, opens the game window and
// runs it until it is closed.
//
// The backend, in this order: the SDL backend when SDL_VIDEODRIVER is set (the user chose an SDL
// driver); else the own X11 backend when DISPLAY is set and an X server answers there; else the
// SDL backend (native Wayland, and systems without the X11 backend).
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/game_session.h"
#include "sdl/sdl_backend.h"
#if ZV_HAVE_X11
#include "x11/x11_backend.h"
#endif

namespace {

// The variable's value, or nullptr when it is unset or empty.
const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? value : nullptr;
}

int run(const zv::platform::WindowConfig& config, zv::GameSession& session) {
  if (setting("SDL_VIDEODRIVER") != nullptr) return zv::sdl::runWindow(config, session);
  const char* display = setting("DISPLAY");
  const char* wayland = setting("WAYLAND_DISPLAY");
  if (display == nullptr && wayland == nullptr) {
    std::fputs("zozu-velko: no desktop display: neither DISPLAY nor WAYLAND_DISPLAY is set\n",
               stderr);
    return 1;
  }
#if ZV_HAVE_X11
  if (display != nullptr) {
    const int code = zv::x11::runWindow(config, session);
    if (code != zv::platform::kNoDisplay) return code;
    if (wayland == nullptr) {
      std::fprintf(stderr, "zozu-velko: cannot open the X display %s (no X server answers there)\n",
                   display);
      return 1;
    }
    // A Wayland session whose X server is gone: the SDL backend tries Wayland.
  }
#endif
  const int code = zv::sdl::runWindow(config, session);
  return code == zv::platform::kNoDisplay ? 1 : code;
}

}  // namespace

int main() {
  try {
    zv::GameSession session;
    std::vector<std::uint32_t> icon;
    const zv::platform::WindowConfig config = zv::gameWindow(session.form(), 32, icon);
    return run(config, session);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zozu-velko: %s\n", e.what());
    return 1;
  }
}

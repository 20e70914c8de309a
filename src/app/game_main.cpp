// zozu-velko on the Linux desktop: picks a backend, opens the game window and runs it until it is
// closed.
//
// The backend, in this order: the SDL backend when SDL_VIDEODRIVER is set (the user chose an SDL
// driver); else the own X11 backend when DISPLAY is set and an X server answers there; else the
// own Wayland backend when a compositor answers at WAYLAND_DISPLAY (or the default wayland-0).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/game_session.h"
#if ZV_HAVE_X11
#include <dlfcn.h>
#include <unistd.h>

#include "wayland/wayland_backend.h"
#include "x11/x11_backend.h"
#else
#include "sdl/sdl_backend.h"
#endif

namespace {

// The variable's value, or nullptr when it is unset or empty.
const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? value : nullptr;
}

#if ZV_HAVE_X11
// Loads the SDL backend's module (ZV_SDL_MODULE, relative to this program's folder) and runs it.
int runSdl(const zv::platform::WindowConfig& config, zv::GameSession& session) {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  path = path.substr(0, path.rfind('/') + 1) + ZV_SDL_MODULE;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  using RunWindow = int (*)(const zv::platform::WindowConfig&, zv::platform::Host&);
  const auto runWindow =
      module != nullptr ? reinterpret_cast<RunWindow>(dlsym(module, "zv_sdl_run_window")) : nullptr;
  if (runWindow == nullptr) {
    std::fprintf(stderr, "zozu-velko: cannot load the SDL backend: %s\n", dlerror());
    return 1;
  }
  return runWindow(config, session);  // the module stays loaded until the process ends
}
#else
int runSdl(const zv::platform::WindowConfig& config, zv::GameSession& session) {
  return zv::sdl::runWindow(config, session);
}
#endif

int run(const zv::platform::WindowConfig& config, zv::GameSession& session) {
  if (setting("SDL_VIDEODRIVER") != nullptr) return runSdl(config, session);
#if ZV_HAVE_X11
  std::string triedX = "DISPLAY is not set";
  if (const char* display = setting("DISPLAY")) {
    const int code = zv::x11::runWindow(config, session);
    if (code != zv::platform::kNoDisplay) return code;
    triedX = std::string("no X server answers at DISPLAY=") + display;
  }
  const int code = zv::wayland::runWindow(config, session);
  if (code != zv::platform::kNoDisplay) return code;
  std::fprintf(stderr,
               "zozu-velko: no desktop display: %s, and no Wayland compositor answers at %s\n",
               triedX.c_str(), zv::wayland::whereCompositorIs().c_str());
  return 1;
#else
  const int code = runSdl(config, session);
  return code == zv::platform::kNoDisplay ? 1 : code;
#endif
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

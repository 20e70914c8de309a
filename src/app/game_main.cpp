// zozu-velko on the Linux desktop: picks a backend, opens the game window and runs it until it is
// closed.
//
// The backend, in this order (written here only; the rest of the tree refers to this): the own
// X11 backend when DISPLAY is set and an X server answers there; else the own Wayland backend
// when a compositor answers at WAYLAND_DISPLAY (or at wayland-0, the default); else one line
// names both tries.
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "app/game_session.h"
#include "platform/environment.h"
#include "wayland/wayland_backend.h"
#include "x11/x11_backend.h"

namespace {

// The launcher's token in `name`, taken out of the environment at once, as the launch protocols
// ask: a program that the game or a library in it starts must not take it as its own.
std::string takeLaunchToken(const char* name) {
  const char* value = zv::platform::environmentValue(name);
  std::string token = value != nullptr ? value : "";
  unsetenv(name);
  return token;
}

int run(const zv::platform::WindowConfig& config, zv::GameSession& session) {
  std::string triedX = "DISPLAY is not set";
  if (const char* display = zv::platform::environmentValue("DISPLAY")) {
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
}

}  // namespace

int main() {
  try {
    // Read before anything else runs, whichever backend shows the window.
    std::string activationToken = takeLaunchToken("XDG_ACTIVATION_TOKEN");
    std::string startupId = takeLaunchToken("DESKTOP_STARTUP_ID");
    zv::GameSession session;
    zv::platform::WindowConfig config = zv::gameWindow(session.form(), 32);
    config.activationToken = std::move(activationToken);
    config.startupId = std::move(startupId);
    return run(config, session);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zozu-velko: %s\n", e.what());
    return 1;
  }
}

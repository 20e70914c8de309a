// zozu-velko on the Linux desktop: picks a backend, opens the game window and runs it until it is
// closed.
//
// The backend, in this order (written here only; the rest of the tree refers to this): the own
// X11 backend when DISPLAY is set and an X server answers there; else the own Wayland backend
// when a compositor answers at WAYLAND_DISPLAY (or at wayland-0, the default); else one line
// names both tries.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/game_session.h"
#include "platform/environment.h"
#include "wayland/wayland_backend.h"
#include "x11/x11_backend.h"

namespace {

// The launch a launcher started the game for (its X startup-notification ID), taken out of the
// environment at once: it belongs to this start alone, and a program the game started would
// otherwise answer the launch as its own.
std::string takeStartupId() {
  std::string id;
  if (const char* value = zv::platform::environmentValue("DESKTOP_STARTUP_ID")) id = value;
  unsetenv("DESKTOP_STARTUP_ID");
  return id;
}

int run(const zv::platform::WindowConfig& config, zv::GameSession& session,
        const std::string& startupId) {
  std::string triedX = "DISPLAY is not set";
  if (const char* display = zv::platform::environmentValue("DISPLAY")) {
    const int code = zv::x11::runWindow(config, session, startupId);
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
  const std::string startupId = takeStartupId();
  try {
    zv::GameSession session;
    const zv::platform::WindowConfig config = zv::gameWindow(session.form(), 32);
    return run(config, session, startupId);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zozu-velko: %s\n", e.what());
    return 1;
  }
}

// zozu-velko on Linux and other systems with SDL: opens the game window and runs it until it is
// closed.
#include <cstdio>
#include <exception>

#include "app/game_session.h"
#include "sdl/sdl_backend.h"

int main() {
  try {
    zv::GameSession session;
    std::vector<std::uint32_t> icon;
    const zv::platform::WindowConfig config = zv::gameWindow(session.form(), 32, icon);
    return zv::sdl::runWindow(config, session);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zozu-velko: %s\n", e.what());
    return 1;
  }
}

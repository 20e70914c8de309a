// zozu-velko on Windows: opens the game window through the Win32/GDI backend and runs it until
// it is closed.
#include <exception>

#include "app/game_session.h"
#include "win32/win32_backend.h"

int main() {
  try {
    zv::GameSession session;
    const zv::platform::WindowConfig config = zv::gameWindow(session.form(), 32);
    return zv::win32::runWindow(config, session);
  } catch (const std::exception& e) {
    zv::win32::reportError(e.what());
    return 1;
  }
}

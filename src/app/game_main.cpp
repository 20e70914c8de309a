// zozu-velko: opens the game window and runs it until it is closed.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/game_session.h"
#include "scene/icon.h"

int main() {
  try {
    zv::GameSession session;
    constexpr int kIconSize = 32;
    const std::vector<std::uint32_t> icon = zv::programIcon(kIconSize);
    const zv::platform::WindowSpec config{zv::Form1::Caption,
                                        zv::Form1::StartX,
                                        zv::Form1::StartY,
                                        zv::Form1::ClientWidth,
                                        zv::Form1::ClientHeight,
                                        session.form().Timer1.Interval,
                                        kIconSize,
                                        icon};
    return zv::platform::runWindow(config, session);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zozu-velko: %s\n", e.what());
    return 1;
  }
}

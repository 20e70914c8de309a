// zozu-velko on Windows: reads the command line (--help and --version only: Windows has one
// backend), opens the game window through the Win32/GDI backend and runs it until it is closed.
// The exe has no console of its own, so an answer or a fault goes to the redirected output or
// into a message box (win32::showAnswer, win32::reportError), never nowhere.
#include <exception>
#include <string>

#include "app/command_line.h"
#include "app/game_session.h"
#include "win32/win32_backend.h"

namespace {

constexpr const char* kHelp =
    "Usage: zozu-velko.exe\n"
    "Play Zozu Velko!, a small keyboard-driven side-view platform game, in a window.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Keys: 6 and 4 walk right and left, space and g glide up and down, 2 curls into\n"
    "the ball, e stops in the stance. Closing the window ends the game.\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when no window could be made, 2 for a\n"
    "bad command line.\n";

// Shows the answer to --help or --version: exit code 0, or 1 with one line on stderr where
// standard output cannot take it (a full disk), as the Linux program does.
int answer(const std::string& text) {
  if (zv::win32::showAnswer(text)) return 0;
  zv::win32::reportError("cannot write to standard output");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::CommandLine line = zv::readCommandLine(argc, argv, false);
  switch (line.action) {
    case zv::CommandLine::Action::kHelp:
      return answer(kHelp);
    case zv::CommandLine::Action::kVersion:
      return answer(zv::versionLine() + "\n");
    case zv::CommandLine::Action::kBadUsage:
      zv::win32::reportError(line.fault + " (try 'zozu-velko.exe --help')");
      return 2;
    case zv::CommandLine::Action::kRun:
      break;
  }
  try {
    zv::GameSession session;
    const zv::platform::WindowConfig config = zv::gameWindow(session.form(), 32);
    return zv::win32::runWindow(config, session);
  } catch (const std::exception& e) {
    zv::win32::reportError(e.what());
    return 1;
  }
}

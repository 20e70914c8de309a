// zozu-velko on the Linux desktop: reads the command line, picks a backend, opens the game window
// and runs it until it is closed.
//
// The backend, in this order (written here only; the rest of the tree refers to this), as GTK 4,
// Qt 6 and GLFW 3.4 choose theirs: the own Wayland backend when a compositor answers at the
// socket WAYLAND_SOCKET passes, at WAYLAND_DISPLAY or, where that is unset, at wayland-0 in
// XDG_RUNTIME_DIR; else the own X11 backend when DISPLAY is set and an X server answers there;
// else one line names both tries. A try that finds no compositor costs one failed connect() and
// prints nothing, so an X11 desktop starts the game as fast as before. --backend=x11 or
// --backend=wayland takes that backend alone: the X11 window through Xwayland on a Wayland
// desktop, say. No environment variable chooses: the option is the one way, so nothing left in
// a session's environment changes what a later start does unseen.
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "app/command_line.h"
#include "app/game_session.h"
#include "platform/environment.h"
#include "wayland/wayland_backend.h"
#include "x11/x11_backend.h"

namespace {

constexpr const char* kHelp =
    "Usage: zozu-velko [--backend=x11|wayland]\n"
    "Play Zozu Velko!, a small keyboard-driven side-view platform game, in a window.\n"
    "\n"
    "  --backend=wayland  open the window as a native Wayland client, or fail\n"
    "  --backend=x11      open the window on the X display DISPLAY names, or fail\n"
    "                     (on a Wayland desktop: through Xwayland)\n"
    "  --help             print this help and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "Without --backend the window opens natively on Wayland where a compositor\n"
    "answers at WAYLAND_DISPLAY (unset: wayland-0 in XDG_RUNTIME_DIR), else on the\n"
    "X display DISPLAY names.\n"
    "\n"
    "Keys: 6 and 4 walk right and left, space and g glide up and down, 2 curls into\n"
    "the ball, e stops in the stance. Closing the window ends the game.\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when no window could be opened or\n"
    "drawn, 2 for a bad command line. The manual: man zozu-velko.\n";

namespace platform = zv::platform;

std::string orEmpty(const char* value) {
  return value != nullptr ? value : "";
}

// Writes the answer to --help or --version: exit code 0, or 1 with one line on stderr where
// standard output cannot take it (closed, a full disk).
int answer(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "zozu-velko: cannot write to standard output\n");
  return 1;
}

// The X11 window alone. `triedWayland`, where Wayland was tried first, is named beside the X11
// try when neither answers.
int runX11(const platform::WindowConfig& config, zv::GameSession& session,
           const std::string& triedWayland) {
  std::string tried = "DISPLAY is not set";
  if (const char* display = platform::environmentValue("DISPLAY")) {
    const int code = zv::x11::runWindow(config, session);
    if (code != platform::kNoDisplay) return code;
    tried = std::string("no X server answers at DISPLAY=") + display;
  }
  if (triedWayland.empty())
    std::fprintf(stderr, "zozu-velko: no X display: %s\n", tried.c_str());
  else
    std::fprintf(stderr, "zozu-velko: no desktop display: %s, and %s\n", triedWayland.c_str(),
                 tried.c_str());
  return 1;
}

int run(const platform::WindowConfig& config, zv::GameSession& session, zv::BackendChoice choice) {
  if (choice == zv::BackendChoice::kX11) return runX11(config, session, {});
  const int code = zv::wayland::runWindow(config, session);
  if (code != platform::kNoDisplay) return code;
  const std::string triedWayland =
      "no Wayland compositor answers at " + zv::wayland::whereCompositorIs();
  if (choice == zv::BackendChoice::kAny) return runX11(config, session, triedWayland);
  std::fprintf(stderr, "zozu-velko: %s\n", triedWayland.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const zv::CommandLine line = zv::readCommandLine(argc, argv, true);
  switch (line.action) {
    case zv::CommandLine::Action::kHelp:
      return answer(kHelp);
    case zv::CommandLine::Action::kVersion:
      return answer(zv::versionLine() + "\n");
    case zv::CommandLine::Action::kBadUsage:
      std::fprintf(stderr, "zozu-velko: %s\nTry 'zozu-velko --help' for more information.\n",
                   line.fault.c_str());
      return 2;
    case zv::CommandLine::Action::kRun:
      break;
  }
  try {
    // The launcher's tokens, read before anything else runs, whichever backend shows the window,
    // and taken out of the environment at once, as the launch protocols ask: a program that the
    // game or a library in it starts must not take them as its own.
    std::string activationToken = orEmpty(platform::environmentValue("XDG_ACTIVATION_TOKEN"));
    std::string startupId = orEmpty(platform::environmentValue("DESKTOP_STARTUP_ID"));
    unsetenv("XDG_ACTIVATION_TOKEN");
    unsetenv("DESKTOP_STARTUP_ID");
    zv::GameSession session;
    platform::WindowConfig config = zv::gameWindow(session.form(), 32);
    config.activationToken = std::move(activationToken);
    config.startupId = std::move(startupId);
    return run(config, session, line.backend);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zozu-velko: %s\n", e.what());
    return 1;
  }
}

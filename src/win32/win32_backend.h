// The Win32/GDI backend's entry point.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zv::win32 {

// Resource id of the program icon in the exe (the .rc file of the game names it the same), so
// Explorer, the taskbar and the title bar show it; without it the icon is drawn from the config.
inline constexpr int kIconResource = 1;

// Opens the window, shows the host's frame and runs the message loop on the calling thread
// until the window is closed (close button, window menu, Alt+F4, logging off). Returns the
// process exit code: 0 after a close, 1 when the window cannot be made (said by reportError).
int runWindow(const platform::WindowConfig& config, platform::Host& host);

// Says why the game cannot go on: one line "zozu-velko: MESSAGE" on stderr where the process
// has one (started from a console, or with its output redirected), else in a message box: a
// program started from Explorer has no stderr, and a failure there must not pass unseen.
void reportError(const std::string& message);

// Shows the answer to --help or --version: on stdout where the process has one (its output
// redirected to a file or a pipe), else in a message box, since a program started from a
// console window or a shortcut has none. Returns false when stdout took it only in part.
bool showAnswer(const std::string& text);

}  // namespace zv::win32

// The game's command line, read as GNU programs read theirs: --help, --version and, on the Linux
// desktop, --backend=x11|wayland. Used by the game mains (game_main.cpp, main_windows.cpp)
// before anything else runs, so that these answer without opening a window.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// The version line of a program's --version, "zozu-velko (Zozu Velko!) 0.1.0", in the form
// GNU's coding standards give; ZV_VERSION is the project's version, set by the build.
inline std::string versionLine(std::string_view program = "zozu-velko") {
  return std::string(program) + " (Zozu Velko!) " + ZV_VERSION;
}

// Which desktop backend --backend chose: any (the main's own order), or one alone.
enum class BackendChoice { kAny, kX11, kWayland };

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kBadUsage };
  Action action = Action::kRun;
  BackendChoice backend = BackendChoice::kAny;
  // kBadUsage: what is wrong, one line without the program's name ("unrecognized option '-x'").
  std::string fault;
};

// Reads the arguments after the program's name, left to right as getopt_long does: --help and
// --version answer at once, the first fault ends the reading, a later --backend overrides an
// earlier one. `withBackend` offers --backend (the Linux desktop's two backends); without it the
// option is unrecognized. Takes "--backend=VALUE" and "--backend VALUE"; there are no operands.
inline CommandLine readCommandLine(int argc, const char* const* argv, bool withBackend) {
  CommandLine line;
  auto bad = [&line](std::string fault) {
    line.action = CommandLine::Action::kBadUsage;
    line.fault = std::move(fault);
    return line;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {  // the end of the options; what follows would be operands
      if (i + 1 < argc) return bad("extra operand '" + std::string(argv[i + 1]) + "'");
      break;
    }
    if (arg == "--help") return CommandLine{CommandLine::Action::kHelp, line.backend, {}};
    if (arg == "--version") return CommandLine{CommandLine::Action::kVersion, line.backend, {}};
    if (arg.starts_with("--help=") || arg.starts_with("--version="))
      return bad("option '" + std::string(arg.substr(0, arg.find('='))) +
                 "' doesn't allow an argument");
    if (withBackend && (arg == "--backend" || arg.starts_with("--backend="))) {
      std::string_view value;
      if (arg == "--backend") {
        if (i + 1 == argc) return bad("option '--backend' requires an argument");
        value = argv[++i];
      } else {
        value = arg.substr(std::string_view("--backend=").size());
      }
      if (value == "x11") {
        line.backend = BackendChoice::kX11;
      } else if (value == "wayland") {
        line.backend = BackendChoice::kWayland;
      } else {
        return bad("invalid argument '" + std::string(value) +
                   "' for '--backend' (valid arguments: 'x11', 'wayland')");
      }
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-')
      return bad("unrecognized option '" + std::string(arg) + "'");
    return bad("extra operand '" + std::string(arg) + "'");
  }
  return line;
}

}  // namespace zv

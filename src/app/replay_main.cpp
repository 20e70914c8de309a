// zozu-replay: drives the game headless from a script on standard input or in a file.
// Its exit status is a zv::ReplayExit (replay/replay.h).
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "app/command_line.h"
#include "replay/replay.h"

namespace {

int exitStatus(zv::ReplayExit code) {
  return static_cast<int>(code);
}

// Answers are buffered only for a script in a regular file, where no one waits for them: a
// driver on a pipe, a FIFO or a terminal writes the next line only once it has read the answer
// to the last. `path` names the script; a path whose kind cannot be told gets each line flushed.
zv::Answers answersFor(const char* path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? zv::Answers::Buffered
                                                       : zv::Answers::EachLine;
}

constexpr const char* kUsage =
    "usage: zozu-replay [SCRIPT | -]   (without one, or with -, the script is read from standard "
    "input)\n";

// The answer to --help or --version on standard output: exit code 0, or 1 where it cannot be
// written.
int answer(const std::string& text) {
  std::cout << text << std::flush;
  if (std::cout) return exitStatus(zv::ReplayExit::Done);
  std::cerr << "zozu-replay: cannot write the output\n";
  return exitStatus(zv::ReplayExit::Failed);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // One argument at most, the script's file, "-" naming standard input as with no argument;
  // --help and --version answer, as GNU programs do. Any other word starting with '-' would be
  // an option, and there are none: a file of such a name is given as ./-name.
  const std::string_view script = argc == 2 ? argv[1] : "-";
  if (argc == 2 && script == "--help")
    return answer(std::string(kUsage) +
                  "Runs the Zozu Velko! game from a script, without a window: one command a line "
                  "(type TEXT,\nkey CODE, tick [N], state, shot FILE). The manual: man "
                  "zozu-replay.\n");
  if (argc == 2 && script == "--version") return answer(zv::versionLine("zozu-replay") + "\n");
  if (argc > 2 || (script.starts_with('-') && script != "-")) {
    std::cerr << kUsage;
    return exitStatus(zv::ReplayExit::BadInput);
  }
  const bool fromStdin = script == "-";
  try {
    const zv::PictureCatalogue pictures = zv::PictureCatalogue::fromEmbeddedFiles();
    const zv::Renderer renderer(pictures);
    // Standard input is not tied to the output: runReplay flushes where a driver waits.
    std::cin.tie(nullptr);
    const zv::Answers answers = answersFor(fromStdin ? "/dev/stdin" : argv[1]);
    if (fromStdin)
      return exitStatus(
          zv::runReplay(std::cin, std::cout, std::cerr, renderer, zv::writeShotFile, answers));
    errno = 0;
    std::ifstream file(argv[1]);
    if (!file) {
      std::cerr << "zozu-replay: cannot open " << zv::quotedForError(script, std::string_view::npos)
                << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
      return exitStatus(zv::ReplayExit::BadInput);
    }
    return exitStatus(
        zv::runReplay(file, std::cout, std::cerr, renderer, zv::writeShotFile, answers));
  } catch (const std::exception& e) {
    std::cerr << "zozu-replay: " << e.what() << "\n";
    return exitStatus(zv::ReplayExit::Failed);
  }
}

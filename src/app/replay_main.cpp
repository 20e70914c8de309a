// zozu-replay: drives the game headless from a script on standard input or in a file.
// Its exit status is a zv::ReplayExit (replay/replay.h).
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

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

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc > 2) {
    std::cerr
        << "usage: zozu-replay [SCRIPT]   (the script is read from standard input without one)\n";
    return exitStatus(zv::ReplayExit::BadInput);
  }
  try {
    const zv::PictureCatalogue pictures = zv::PictureCatalogue::fromEmbeddedFiles();
    const zv::Renderer renderer(pictures);
    // Standard input is not tied to the output: runReplay flushes where a driver waits.
    std::cin.tie(nullptr);
    const zv::Answers answers = answersFor(argc == 2 ? argv[1] : "/dev/stdin");
    if (argc == 2) {
      errno = 0;
      std::ifstream file(argv[1]);
      if (!file) {
        std::cerr << "zozu-replay: cannot open " << argv[1]
                  << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string())
                  << "\n";
        return exitStatus(zv::ReplayExit::BadInput);
      }
      return exitStatus(
          zv::runReplay(file, std::cout, std::cerr, renderer, zv::writeShotFile, answers));
    }
    return exitStatus(
        zv::runReplay(std::cin, std::cout, std::cerr, renderer, zv::writeShotFile, answers));
  } catch (const std::exception& e) {
    std::cerr << "zozu-replay: " << e.what() << "\n";
    return exitStatus(zv::ReplayExit::Failed);
  }
}

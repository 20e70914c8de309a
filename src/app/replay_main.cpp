// zozu-replay: drives the game headless from a script on standard input or in a file.
// Its exit status is a zv::ReplayExit (replay/replay.h).
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>

#include "replay/replay.h"

namespace {

int exitStatus(zv::ReplayExit code) {
  return static_cast<int>(code);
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
    if (argc == 2) {
      errno = 0;
      std::ifstream file(argv[1]);
      if (!file) {
        std::cerr << "zozu-replay: cannot open " << argv[1]
                  << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string())
                  << "\n";
        return exitStatus(zv::ReplayExit::BadInput);
      }
      return exitStatus(zv::runReplay(file, std::cout, std::cerr, renderer));
    }
    return exitStatus(zv::runReplay(std::cin, std::cout, std::cerr, renderer));
  } catch (const std::exception& e) {
    std::cerr << "zozu-replay: " << e.what() << "\n";
    return exitStatus(zv::ReplayExit::Failed);
  }
}

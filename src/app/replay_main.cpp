// zozu-replay: drives the game headless from a script on standard input or in a file.
// Exit status: 0 the whole script ran; 1 the output could not be written (or another failure of
// the program itself); 2 a usage error, a bad line, or a script that cannot be opened or read.
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>

#include "replay/replay.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc > 2) {
    std::cerr
        << "usage: zozu-replay [SCRIPT]   (the script is read from standard input without one)\n";
    return 2;
  }
  try {
    const zv::PictureCatalogue pictures = zv::PictureCatalogue::fromEmbeddedFiles();
    const zv::Renderer renderer(pictures);
    if (argc == 2) {
      errno = 0;
      std::ifstream file(argv[1]);
      if (!file) {
        std::cerr << "zozu-replay: cannot open " << argv[1]
                  << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
        return 2;
      }
      return zv::runReplay(file, std::cout, std::cerr, renderer);
    }
    return zv::runReplay(std::cin, std::cout, std::cerr, renderer);
  } catch (const std::exception& e) {
    std::cerr << "zozu-replay: " << e.what() << "\n";
    return 1;
  }
}

// zv_golden_write: draws every golden case of golden_cases.h and writes it as DIR/<name>.bmp.
// Run on purpose, through the `golden` target, when a change is meant to change what the
// renderer draws; the test command never runs it, so a drawing change fails the golden test
// until someone has looked at the new pictures and written them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "golden_cases.h"
#include "pictures/bmp.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zv_golden_write DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  for (const zv::golden::Case& c : zv::golden::kCases) {
    const auto bytes = zv::encodeBmp(zv::golden::render(c));
    const std::filesystem::path path = dir / (std::string(c.name) + ".bmp");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "zv_golden_write: cannot write %s\n", path.string().c_str());
      return 1;
    }
    std::printf("wrote %s (%lldx%lld)\n", path.string().c_str(), static_cast<long long>(c.area.w),
                static_cast<long long>(c.area.h));
  }
  return 0;
}

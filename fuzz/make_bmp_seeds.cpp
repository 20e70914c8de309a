// Writes the BMP seeds of fuzz/corpus/bmp: small valid pictures from encodeBmp and broken variants.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pictures/bmp.h"

namespace {

using namespace zv;

// Rows are the outer loop, so pixels run row by row. The casts wrap modulo 256: at x = 7, 40 * 7 =
// 280 is stored as 24. The third channel alternates 0 and 255 like a chessboard.
std::vector<std::uint8_t> picture(int width, int height) {
  std::vector<Rgb> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels.push_back(Rgb{static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(60 * y),
                           static_cast<std::uint8_t>((x + y) % 2 ? 255 : 0)});
  return encodeBmp(width, height, pixels);
}

// Replaces a file of the same name. If the open fails, the stream stays failed and the result is
// false; no directory is created.
bool write(const std::string& dir, const std::string& name,
           const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zv_make_bmp_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Seed {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Seed> seeds;
  // Widths 1..5 cover every row padding (3, 2, 1, 0 and 3 bytes again).
  for (int w = 1; w <= 5; ++w)
    seeds.push_back({"valid-" + std::to_string(w) + "x3", picture(w, 3)});
  seeds.push_back({"valid-16x16", picture(16, 16)});

  const std::vector<std::uint8_t> base = picture(3, 2);
  // Copies `base`, so each variant differs from a valid file in one byte at most. `at` is not
  // range-checked and must lie inside `base`.
  auto patched = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> b = base;
    b[at] = value;
    return b;
  };
  seeds.push_back(
      {"bad-truncated-header", std::vector<std::uint8_t>(base.begin(), base.begin() + 40)});
  // A row of 3 pixels takes 9 bytes plus 3 of padding, so losing 5 bytes cuts into the last pixel
  // too.
  seeds.push_back({"bad-truncated-rows", std::vector<std::uint8_t>(base.begin(), base.end() - 5)});
  seeds.push_back({"bad-signature", patched(0, 'X')});
  seeds.push_back({"bad-offset", patched(10, 55)});
  // Byte 21 is the top byte of the little-endian width: 3 becomes 0xFF000003, negative as a signed
  // value.
  seeds.push_back({"bad-width-negative", patched(21, 0xff)});
  seeds.push_back({"bad-height-top-down", patched(25, 0xff)});
  seeds.push_back({"bad-bits-per-pixel", patched(28, 32)});
  seeds.push_back({"bad-compressed", patched(30, 1)});
  seeds.push_back({"bad-image-size", patched(34, 0)});
  seeds.push_back({"bad-colour-table", patched(46, 2)});

  // Stops at the first failure; seeds already written stay in the directory.
  for (const Seed& s : seeds)
    if (!write(dir, s.name + ".bmp", s.bytes)) {
      std::fprintf(stderr, "zv_make_bmp_seeds: cannot write %s/%s.bmp\n", dir.c_str(),
                   s.name.c_str());
      return 1;
    }
  std::printf("wrote %zu seeds to %s\n", seeds.size(), dir.c_str());
  return 0;
}

// The renderer against the committed golden pictures of tests/golden/, pixel for pixel, with no
// tolerance: the renderer is ours and exact, so any changed pixel is a changed drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "golden_cases.h"
#include "golden_files.h"
#include "pictures/bmp.h"

namespace zv {
namespace golden {
// A case prints as its name in gtest's messages.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
}  // namespace golden

namespace {

std::string describe(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Empty when the two pictures are equal; else how many pixels differ and where the first does
// (in reading order), in the picture and in the window.
std::string difference(const Picture& rendered, const Picture& committed, const Rect& area) {
  if (rendered.width != committed.width || rendered.height != committed.height)
    return "the file is " + std::to_string(committed.width) + "x" +
           std::to_string(committed.height) + ", the render " + std::to_string(rendered.width) +
           "x" + std::to_string(rendered.height);
  std::size_t count = 0;
  std::size_t first = 0;
  for (std::size_t i = rendered.pixels.size(); i-- > 0;)
    if (rendered.pixels[i] != committed.pixels[i]) {
      ++count;
      first = i;
    }
  if (count == 0) return {};
  const int x = static_cast<int>(first % static_cast<std::size_t>(rendered.width));
  const int y = static_cast<int>(first / static_cast<std::size_t>(rendered.width));
  std::ostringstream out;
  out << count << " of " << rendered.pixels.size() << " pixels differ; the first at (" << x << ","
      << y << ") of the picture, (" << area.x + x << "," << area.y + y
      << ") in the window: rendered " << describe(rendered.at(x, y)) << ", committed "
      << describe(committed.at(x, y));
  return out.str();
}

// Writes the render beside the test's working directory, for a look at what changed; says where.
std::string renderPath(std::string_view name) {
  return "golden-" + std::string(name) + ".rendered.bmp";
}
std::string keepRender(std::string_view name, const Picture& rendered) {
  const std::string path = renderPath(name);
  const auto bytes = encodeBmp(rendered);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out ? "the render is in " + path + " (in the test's working directory)"
             : "could not write the render to " + path;
}

class GoldenPicture : public ::testing::TestWithParam<golden::Case> {};

TEST_P(GoldenPicture, RenderEqualsTheCommittedFile) {
  const golden::Case& c = GetParam();
  const std::string file = "tests/golden/" + std::string(c.name) + ".bmp";
  const auto bytes = golden::committedFile(c.name);
  ASSERT_TRUE(bytes.has_value()) << file
                                 << " is missing; write it with the golden target "
                                    "(docs/golden-pictures.md)";
  const BmpDecodeResult committed = decodeBmp(*bytes);
  ASSERT_TRUE(committed.ok) << file << ": " << committed.error;
  const Picture rendered = golden::render(c);
  const std::string diff = difference(rendered, committed.picture, c.area);
  if (diff.empty()) {
    std::remove(renderPath(c.name).c_str());  // a failing run's render, now out of date
    return;
  }
  ADD_FAILURE() << file << ": " << diff << "; " << keepRender(c.name, rendered)
                << ". If the drawing was meant to change, rewrite the files with the golden "
                   "target (docs/golden-pictures.md).";
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenPicture, ::testing::ValuesIn(golden::kCases),
                         [](const ::testing::TestParamInfo<golden::Case>& info) {
                           std::string name(info.param.name);
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// A file that no case draws would be checked by nothing: every committed file has its case.
TEST(GoldenPictures, EveryCommittedFileHasACase) {
  for (const std::string_view name : golden::goldenFileNames()) {
    bool drawn = false;
    for (const golden::Case& c : golden::kCases) drawn |= c.name == name;
    EXPECT_TRUE(drawn) << "tests/golden/" << name << ".bmp has no case in tests/golden_cases.h";
  }
}

#ifdef ZV_GOLDEN_DIR
// The build embeds tests/golden/ in this program, and embeds it again when a file there changes,
// is added or removed. A run of the tests after an edit but before a build would compare the
// renders with the old bytes and pass: so the native program also reads the files themselves,
// and fails until it is built from them. (The browser build's tests run under node, without
// the source tree, on the embedded files alone.)
TEST(GoldenPictures, TheProgramHoldsTheFilesOfTheTree) {
  namespace fs = std::filesystem;
  std::set<std::string> onDisk;
  for (const fs::directory_entry& entry : fs::directory_iterator(ZV_GOLDEN_DIR))
    if (entry.path().extension() == ".bmp") onDisk.insert(entry.path().stem().string());
  const std::set<std::string> held(golden::goldenFileNames().begin(),
                                   golden::goldenFileNames().end());
  EXPECT_EQ(held, onDisk) << "the test program holds other golden pictures than " ZV_GOLDEN_DIR
                             "/: build it again";
  for (const std::string& name : onDisk) {
    std::ifstream in(std::string(ZV_GOLDEN_DIR) + "/" + name + ".bmp", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    const auto embedded = golden::committedFile(name);
    if (!embedded) continue;  // named above
    EXPECT_TRUE(
        std::equal(bytes.begin(), bytes.end(), embedded->begin(), embedded->end(),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        << "tests/golden/" << name << ".bmp changed since the test program was built: build it "
        << "again";
  }
}
#endif

}  // namespace
}  // namespace zv

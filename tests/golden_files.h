// The committed golden pictures (tests/golden/*.bmp), embedded in the test program by the build,
// so that the browser build's tests, which run under node without the source tree, have them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zv::golden {

// Set by tests/CMakeLists.txt from the files in tests/golden/.
inline constexpr std::size_t kFileCount = ZV_GOLDEN_FILE_COUNT;

// The files' bytes, and their names without ".bmp", in the same order (generated sources).
const std::array<std::span<const std::uint8_t>, kFileCount>& goldenFiles();
const std::array<std::string_view, kFileCount>& goldenFileNames();

// The bytes of tests/golden/<name>.bmp; nullopt when the tree has no such file.
inline std::optional<std::span<const std::uint8_t>> committedFile(std::string_view name) {
  for (std::size_t i = 0; i < kFileCount; ++i)
    if (goldenFileNames()[i] == name) return goldenFiles()[i];
  return std::nullopt;
}

}  // namespace zv::golden

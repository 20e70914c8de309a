// A minimal PNG writer (8-bit RGBA) for icons and documentation pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zv::png {

// Encodes width x height pixels given as 0xAARRGGBB, rows from the top; empty on failure.
std::vector<std::uint8_t> encodeRgba(int width, int height, std::span<const std::uint32_t> argb);

// Writes the bytes to `path`; false if the file cannot be written.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace zv::png

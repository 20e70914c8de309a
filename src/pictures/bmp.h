// Reading and writing pictures in the 24-bit uncompressed BMP form that the assets use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pictures/pictures.h"

namespace zv {

// Bytes per stored row: three per pixel, padded with zeros to a multiple of four.
constexpr std::uint32_t bmpRowSize(std::uint32_t width) {
  return (3 * width + 3) / 4 * 4;
}

inline constexpr std::uint32_t kBmpHeaderSize = 54;
inline constexpr std::int32_t kBmpPixelsPerMetre = 3780;
// The decoder refuses anything wider or taller, which bounds what a malformed file can ask for.
inline constexpr std::int32_t kBmpMaxDimension = 16384;

struct BmpDecodeResult {
  bool ok = false;
  Picture picture;    // valid when ok
  std::string error;  // why the bytes were refused, when !ok
};

// Decodes a bottom-up 24-bit BMP with a 40-byte information header, no compression and no
// colour table. Every header field that sizes the data is checked against the byte count first,
// so the decoder never reads past `bytes`, whatever they hold.
BmpDecodeResult decodeBmp(std::span<const std::uint8_t> bytes);

// Writes a picture in exactly the stored form the decoder accepts: 54-byte header, 3780 pixels
// per metre, bottom-up rows in blue-green-red order, zero padding. Throws std::invalid_argument
// unless width and height are positive, `pixels` holds exactly width x height of them (rows from
// the top) and the file size fits the header's 32-bit field.
std::vector<std::uint8_t> encodeBmp(int width, int height, std::span<const Rgb> pixels);
inline std::vector<std::uint8_t> encodeBmp(const Picture& picture) {
  return encodeBmp(picture.width, picture.height, picture.pixels);
}

}  // namespace zv

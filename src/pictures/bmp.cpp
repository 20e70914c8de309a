// BMP decoder and encoder for the pictures' stored form.
#include "pictures/bmp.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace zv {
namespace {

// Converts between 24-bit BMP bytes and Rgb pixels held from the top row down. The decoder tests
// the header field by field, returns through fail at the first mismatch, and allocates pixels only
// once the sizes agree with the span's length. The encoder checks its arguments, then fills a
// zeroed buffer at fixed offsets. Both flip the rows and size them with bmpRowSize, so a layout
// change must be made in both. The byte helpers work in little-endian order on every host and
// check no bounds, so callers must establish the length first.
std::uint32_t readU32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t readU16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

BmpDecodeResult fail(std::string why) {
  BmpDecodeResult r;
  r.error = std::move(why);
  return r;
}

}  // namespace

BmpDecodeResult decodeBmp(std::span<const std::uint8_t> bytes) {
  // Must stay first: the fixed-offset reads below reach byte 49 without checks of their own.
  if (bytes.size() < kBmpHeaderSize) return fail("shorter than the 54-byte header");
  if (bytes[0] != 'B' || bytes[1] != 'M') return fail("no BM signature");
  if (readU32(bytes, 2) != bytes.size()) return fail("file size field disagrees with the length");
  if (readU32(bytes, 10) != kBmpHeaderSize) return fail("pixel rows do not start at byte 54");
  if (readU32(bytes, 14) != 40) return fail("information header is not 40 bytes");
  const auto width = static_cast<std::int32_t>(readU32(bytes, 18));
  const auto height = static_cast<std::int32_t>(readU32(bytes, 22));
  if (width <= 0 || width > kBmpMaxDimension) return fail("width out of range");
  // The field is read as signed, so a top-down file is caught here: a stored 0xFFFFFFFE becomes
  // -2.
  if (height <= 0 || height > kBmpMaxDimension)
    return fail("height out of range (rows must be bottom-up)");
  if (readU16(bytes, 26) != 1) return fail("colour planes is not 1");
  if (readU16(bytes, 28) != 24) return fail("not 24 bits per pixel");
  if (readU32(bytes, 30) != 0) return fail("compressed");
  if (readU32(bytes, 46) != 0) return fail("has a colour table");
  // Both dimensions are at most 2^14, so this product fits comfortably in 64 bits.
  const std::uint64_t rowSize = bmpRowSize(static_cast<std::uint32_t>(width));
  const std::uint64_t imageSize = rowSize * static_cast<std::uint64_t>(height);
  // Zero is refused too, although the format allows it for uncompressed data, because imageSize is
  // at least 4 here. For 29 x 35, a row is 87 bytes padded to 88, giving 3080.
  if (readU32(bytes, 34) != imageSize)
    return fail("image size field disagrees with width and height");
  // Ties the dimensions to the real byte count, which keeps every index in the pixel loop inside
  // the span.
  if (kBmpHeaderSize + imageSize != bytes.size())
    return fail("length disagrees with width and height");

  BmpDecodeResult r;
  r.ok = true;
  r.picture.width = width;
  r.picture.height = height;
  r.picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::int32_t y = 0; y < height; ++y) {
    // Row y from the top is stored (height - 1 - y) rows after the header.
    const std::size_t start = kBmpHeaderSize + static_cast<std::size_t>(height - 1 - y) * rowSize;
    Rgb* dst = r.picture.pixels.data() + static_cast<std::size_t>(y) * width;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::size_t p = start + 3 * static_cast<std::size_t>(x);
      // Stored order is blue, green, red. Padding after the last pixel is never looked at, so
      // non-zero padding is accepted.
      dst[x] = Rgb{bytes[p + 2], bytes[p + 1], bytes[p]};
    }
  }
  return r;
}

std::vector<std::uint8_t> encodeBmp(int width, int height, std::span<const Rgb> pixels) {
  // Comes before the casts below, which would turn a negative size into a huge unsigned one.
  if (width <= 0 || height <= 0)
    throw std::invalid_argument("encodeBmp: " + std::to_string(width) + " x " +
                                std::to_string(height) + " is no picture size");
  if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    throw std::invalid_argument("encodeBmp: " + std::to_string(pixels.size()) + " pixels for " +
                                std::to_string(width) + " x " + std::to_string(height));
  // Multiplied in 64 bits, because imageSize below is a 32-bit product that could otherwise wrap
  // and give too small a buffer.
  if (static_cast<std::uint64_t>(bmpRowSize(static_cast<std::uint32_t>(width))) * height >
      0xFFFFFFFFu - kBmpHeaderSize)
    throw std::invalid_argument("encodeBmp: the picture is too large for a BMP file");
  const std::uint32_t rowSize = bmpRowSize(static_cast<std::uint32_t>(width));
  const std::uint32_t imageSize = rowSize * static_cast<std::uint32_t>(height);
  // The zero fill also supplies what is never written below: the reserved bytes, the compression
  // and colour table fields that decodeBmp requires to be 0, and the row padding.
  std::vector<std::uint8_t> out(kBmpHeaderSize + imageSize, 0);
  out[0] = 'B';
  out[1] = 'M';
  putU32(out, 2, kBmpHeaderSize + imageSize);
  putU32(out, 10, kBmpHeaderSize);
  putU32(out, 14, 40);
  putU32(out, 18, static_cast<std::uint32_t>(width));
  putU32(out, 22, static_cast<std::uint32_t>(height));
  putU16(out, 26, 1);
  putU16(out, 28, 24);
  putU32(out, 34, imageSize);
  putU32(out, 38, kBmpPixelsPerMetre);
  putU32(out, 42, kBmpPixelsPerMetre);
  for (int y = 0; y < height; ++y) {
    // Recomputed for each row rather than carried on, which steps over the padding. With height 3,
    // row 0 goes to stored row 2.
    std::size_t p = kBmpHeaderSize + static_cast<std::size_t>(height - 1 - y) * rowSize;
    const Rgb* src = pixels.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      out[p++] = src[x].b;
      out[p++] = src[x].g;
      out[p++] = src[x].r;
    }
  }
  return out;
}

}  // namespace zv

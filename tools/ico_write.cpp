// Writing .ico files, byte for byte the same on every machine (no dates, no padding garbage).
#include "ico_write.h"

#include <stdexcept>

namespace zv::ico {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::vector<std::uint8_t> imageData(const IconImage& img) {
  const auto n = static_cast<std::uint32_t>(img.size);
  if (img.size < 1 || img.size > 256 || img.argb.size() != static_cast<std::size_t>(n) * n)
    throw std::invalid_argument("icon image of the wrong size");
  const std::uint32_t maskStride = (n + 31) / 32 * 4;
  std::vector<std::uint8_t> out;
  put32(out, 40);     // biSize
  put32(out, n);      // biWidth
  put32(out, 2 * n);  // biHeight: the colour rows and the mask rows
  put16(out, 1);      // biPlanes
  put16(out, 32);     // biBitCount
  put32(out, 0);      // biCompression: BI_RGB
  put32(out, n * n * 4 + maskStride * n);
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution and palette fields
  for (std::uint32_t y = n; y-- > 0;)
    for (std::uint32_t x = 0; x < n; ++x) put32(out, img.argb[y * n + x]);  // B, G, R, A bytes
  for (std::uint32_t y = n; y-- > 0;) {
    std::vector<std::uint8_t> row(maskStride, 0);
    for (std::uint32_t x = 0; x < n; ++x)
      if ((img.argb[y * n + x] >> 24) == 0)
        row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode(std::span<const IconImage> images) {
  std::vector<std::vector<std::uint8_t>> data;
  for (const IconImage& img : images) data.push_back(imageData(img));
  std::vector<std::uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // type: icon
  put16(out, static_cast<std::uint32_t>(images.size()));
  auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto n = static_cast<std::uint32_t>(images[i].size);
    out.push_back(static_cast<std::uint8_t>(n == 256 ? 0 : n));  // width (0 means 256)
    out.push_back(static_cast<std::uint8_t>(n == 256 ? 0 : n));  // height
    out.push_back(0);                                            // no palette
    out.push_back(0);                                            // reserved
    put16(out, 1);                                               // planes
    put16(out, 32);                                              // bits per pixel
    put32(out, static_cast<std::uint32_t>(data[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(data[i].size());
  }
  for (const auto& d : data) out.insert(out.end(), d.begin(), d.end());
  return out;
}

}  // namespace zv::ico

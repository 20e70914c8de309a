// Building the picture catalogue from the embedded BMP files.
#include "pictures/pictures.h"

#include <stdexcept>

#include "pictures/bmp.h"

namespace zv {

// Fills the catalogue by decoding one BMP per kPictureInfo entry, checking its size and storing it
// under its id. The first failure throws, so a partly filled catalogue is never returned.
// Mirroring stands apart: loading does not use it.
Picture mirrored(const Picture& source) {
  Picture out = source;
  for (int y = 0; y < source.height; ++y) {
    const Rgb* src = source.row(y);
    Rgb* dst = out.pixels.data() + static_cast<std::size_t>(y) * source.width;
    // Reads from source because out is being overwritten: at width 4, columns 0 to 3 take 3, 2, 1,
    // 0.
    for (int x = 0; x < source.width; ++x) dst[x] = src[source.width - 1 - x];
  }
  return out;
}

PictureCatalogue PictureCatalogue::fromFiles(
    const std::array<std::span<const std::uint8_t>, kPictureCount>& files) {
  PictureCatalogue catalogue;
  for (const PictureInfo& info : kPictureInfo) {
    BmpDecodeResult decoded = decodeBmp(files[static_cast<std::size_t>(info.id)]);
    if (!decoded.ok) throw std::runtime_error(std::string(info.name) + ".bmp: " + decoded.error);
    if (decoded.picture.width != info.width || decoded.picture.height != info.height)
      throw std::runtime_error(std::string(info.name) + ".bmp: size differs from the catalogue");
    catalogue.pictures_[static_cast<std::size_t>(info.id)] = std::move(decoded.picture);
  }
  return catalogue;
}

PictureCatalogue PictureCatalogue::fromEmbeddedFiles() {
  return fromFiles(embeddedPictureFiles());
}

}  // namespace zv

// libFuzzer target: decodeBmp on arbitrary bytes, and the round trip of every picture it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "pictures/bmp.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_bmp: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  // ASan and the span bounds are what catch a read past the input; the decoder must also say
  // why it refused.
  const BmpDecodeResult first = decodeBmp(std::span<const std::uint8_t>(data, size));
  if (!first.ok) {
    require(!first.error.empty(), "refused without a reason");
    return 0;
  }
  const Picture& pic = first.picture;
  require(pic.width > 0 && pic.width <= kBmpMaxDimension && pic.height > 0 &&
              pic.height <= kBmpMaxDimension,
          "accepted a size outside 1..kBmpMaxDimension");
  require(pic.pixels.size() ==
              static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height),
          "pixel count is not width * height");
  require(size == kBmpHeaderSize +
                      static_cast<std::size_t>(bmpRowSize(static_cast<std::uint32_t>(pic.width))) *
                          static_cast<std::size_t>(pic.height),
          "accepted a length other than the header plus the padded rows");

  // Re-encoding writes the canonical form (fixed resolution, zero padding), which must decode to
  // the same picture and re-encode to the same bytes.
  const std::vector<std::uint8_t> encoded = encodeBmp(pic);
  require(encoded.size() == size, "re-encoding changed the length");
  const BmpDecodeResult second = decodeBmp(encoded);
  require(second.ok, "refused its own encoding of an accepted picture");
  require(second.picture == pic, "decode(encode(picture)) differs from the picture");
  require(encodeBmp(second.picture) == encoded, "encoding is not stable across a round trip");
  return 0;
}

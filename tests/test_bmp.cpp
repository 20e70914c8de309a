// The BMP codec: exact stored form, round trips, and refusal of every malformed header.
#include <gtest/gtest.h>

#include <stdexcept>

#include "pictures/bmp.h"

namespace zv {
namespace {

// Checks the BMP codec from both ends: the bytes encodeBmp writes, and what decodeBmp accepts or
// refuses. The pictures come from one generator that gives pixel i the values i, 7i and 255 - i,
// cut to 8 bits, so up to 256 pixels all differ and a misplaced one shows. A good file made this
// way is the base that the refusal cases damage one at a time. The encoder refuses by throwing,
// the decoder by a result with ok false and an error text.
Picture sample(int w, int h) {
  Picture p{w, h, {}};
  for (int i = 0; i < w * h; ++i)
    p.pixels.push_back(Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7),
                           static_cast<std::uint8_t>(255 - i)});
  return p;
}

TEST(Bmp, RoundTripsEveryRowPadding) {
  // Three bytes a pixel, padded to a multiple of 4: these widths need 1, 2, 3, 0, 1 and 3 padding
  // bytes. For example, 29 * 3 = 87 is stored as 88.
  for (int w : {1, 2, 3, 4, 29, 35}) {
    SCOPED_TRACE(w);
    const Picture p = sample(w, 3);
    const auto bytes = encodeBmp(p);
    EXPECT_EQ(bytes.size(), 54 + bmpRowSize(w) * 3);
    const auto r = decodeBmp(bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.picture, p);
  }
}

TEST(Bmp, RowsAreStoredBottomUpInBlueGreenRed) {
  Picture p{1, 2, {Rgb{10, 20, 30}, Rgb{40, 50, 60}}};
  const auto bytes = encodeBmp(p);
  // Row size 4: the bottom row (40,50,60) comes first, as blue, green, red, then a zero byte.
  const std::vector<std::uint8_t> rows(bytes.begin() + 54, bytes.end());
  EXPECT_EQ(rows, (std::vector<std::uint8_t>{60, 50, 40, 0, 30, 20, 10, 0}));
}

// A size that does not match the pixels given would write a file of the wrong size or read past
// the pixels; it is refused before anything is written.
TEST(Bmp, EncoderRefusesSizesThatDoNotMatchThePixels) {
  const Picture p = sample(5, 4);
  struct Case {
    int width, height;
    std::size_t pixels;
  };
  // -5 x -4 multiplies to 20, the very number of pixels given, so only the signs can tell that it
  // is wrong.
  const Case cases[] = {
      {5, 4, 19}, {5, 4, 21}, {4, 5, 19},   {6, 4, 20}, {5, 4, 0},
      {0, 4, 0},  {5, 0, 0},  {-5, -4, 20}, {-1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                 std::to_string(c.pixels) + " pixels");
    std::vector<Rgb> pixels(p.pixels.begin(), p.pixels.end());
    pixels.resize(c.pixels);
    EXPECT_THROW(encodeBmp(c.width, c.height, pixels), std::invalid_argument);
  }
  EXPECT_EQ(encodeBmp(4, 5, p.pixels).size(), 54 + bmpRowSize(4) * 5);  // same count, other shape
}

// Stores v lowest byte first: 9999 (0x270F) becomes 0F 27 00 00. The range is not checked, so b
// must hold at least at + 4 bytes.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(Bmp, RefusesMalformedFiles) {
  const std::vector<std::uint8_t> good = encodeBmp(sample(5, 4));
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  // The good file has 4 rows of 16 bytes. With the huge height, 16 * 0x40000000 is 2^34, which
  // wraps to 0 in 32-bit arithmetic.
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"header cut short", [](auto& b) { b.resize(53); }},
      {"pixels cut short",
       [](auto& b) {
         // The size field follows the new length, 117 instead of 118, so the missing pixel byte is
         // all that is left to refuse.
         b.pop_back();
         put32(b, 2, static_cast<std::uint32_t>(b.size()));
       }},
      {"extra bytes", [](auto& b) { b.push_back(0); }},
      {"signature", [](auto& b) { b[0] = 'X'; }},
      {"file size field", [](auto& b) { put32(b, 2, 9999); }},
      {"pixel offset", [](auto& b) { put32(b, 10, 58); }},
      {"info header size", [](auto& b) { put32(b, 14, 108); }},
      {"zero width", [](auto& b) { put32(b, 18, 0); }},
      {"negative width", [](auto& b) { put32(b, 18, static_cast<std::uint32_t>(-5)); }},
      {"top-down rows", [](auto& b) { put32(b, 22, static_cast<std::uint32_t>(-4)); }},
      {"huge width", [](auto& b) { put32(b, 18, 0x7FFFFFFF); }},
      {"huge height", [](auto& b) { put32(b, 22, 0x40000000); }},
      {"width disagrees with length", [](auto& b) { put32(b, 18, 6); }},
      {"planes", [](auto& b) { b[26] = 2; }},
      {"32 bits", [](auto& b) { b[28] = 32; }},
      {"compressed", [](auto& b) { b[30] = 1; }},
      {"image size field", [](auto& b) { put32(b, 34, 7); }},
      {"colour table", [](auto& b) { b[46] = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bad = good;
    c.damage(bad);
    const auto r = decodeBmp(bad);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
  }
}

}  // namespace
}  // namespace zv

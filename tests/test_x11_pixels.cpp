// Converting the frame into X visuals' pixel layouts: depth 24 and 30, other channel orders,
// 16-bit pixels, the server's byte order, and writes confined to the changed area.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "x11/pixel_format.h"

namespace zv::x11 {
namespace {

constexpr PixelLayout kDepth24{0xFF0000, 0x00FF00, 0x0000FF, 32, false};
constexpr PixelLayout kDepth30{0x3FF00000, 0x000FFC00, 0x000003FF, 32, false};

struct PixelCase {
  const char* name;
  PixelLayout layout;
  Rgb colour;
  std::vector<std::uint8_t>
      bytes;  // the pixel as it lies in the image, on this (little-endian) machine
};

TEST(X11Pixels, EachLayoutGetsTheColourInItsMasksAndByteOrder) {
  const PixelCase cases[] = {
      {"depth 24", kDepth24, {0x12, 0x34, 0x56}, {0x56, 0x34, 0x12, 0x00}},
      {"depth 24, white", kDepth24, {255, 255, 255}, {0xFF, 0xFF, 0xFF, 0x00}},
      {"depth 24, blue first",
       {0x0000FF, 0x00FF00, 0xFF0000, 32, false},
       {0x12, 0x34, 0x56},
       {0x12, 0x34, 0x56, 0x00}},
      {"depth 24, server of the other byte order",
       {0xFF0000, 0x00FF00, 0x0000FF, 32, true},
       {0x12, 0x34, 0x56},
       {0x00, 0x12, 0x34, 0x56}},
      // 10 bits a channel: the 8-bit value with its top two bits repeated below it.
      {"depth 30, white", kDepth30, {255, 255, 255}, {0xFF, 0xFF, 0xFF, 0x3F}},
      {"depth 30, 0xAB red", kDepth30, {0xAB, 0, 0}, {0x00, 0x00, 0xE0, 0x2A}},
      {"depth 30, 0x01 blue", kDepth30, {0, 0, 0x01}, {0x04, 0x00, 0x00, 0x00}},
      {"depth 16 (5-6-5), white",
       {0xF800, 0x07E0, 0x001F, 16, false},
       {255, 255, 255},
       {0xFF, 0xFF}},
      {"depth 16 (5-6-5), top bits only",
       {0xF800, 0x07E0, 0x001F, 16, false},
       {0x87, 0x43, 0x0F},
       {0x01, 0x82}},
      {"depth 16, other byte order", {0xF800, 0x07E0, 0x001F, 16, true}, {255, 0, 0}, {0xF8, 0x00}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(supported(c.layout));
    const PixelConverter converter(c.layout);
    Framebuffer frame(1, 1);
    frame.row(0)[0] = c.colour;
    std::vector<std::uint8_t> image(c.bytes.size(), 0xEE);
    converter.toPixels(frame, frame.bounds(), 1, image.data(), image.size(), 1, 1);
    EXPECT_EQ(image, c.bytes);
  }
}

// A reader of the 30-bit screen that keeps the top 8 bits, or rounds to the nearest 8-bit value,
// sees exactly the colour the frame holds, for every value.
TEST(X11Pixels, ThirtyBitChannelsGiveEveryEightBitValueBack) {
  const PixelConverter converter(kDepth30);
  for (int c = 0; c < 256; ++c) {
    const std::uint32_t v = converter.pixel(Rgb{0, static_cast<std::uint8_t>(c), 0}) >> 10;
    ASSERT_LE(v, 0x3FFu);
    EXPECT_EQ(static_cast<int>(v >> 2), c);
    EXPECT_EQ(static_cast<int>((v * 255 + 511) / 1023), c);
  }
}

TEST(X11Pixels, OnlyTheAreaIsWrittenAndRowsFollowTheImageStride) {
  const PixelConverter converter(kDepth24);
  Framebuffer frame(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      frame.row(y)[x] = Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9};
  const std::size_t stride = 4 * 4 + 8;  // rows padded past the pixels
  std::vector<std::uint8_t> image(stride * 3, 0xEE);
  EXPECT_EQ(converter.toPixels(frame, Rect{1, 1, 2, 2}, 1, image.data(), stride, 4, 3),
            (Rect{1, 1, 2, 2}));
  for (int y = 0; y < 3; ++y)
    for (std::size_t i = 0; i < stride; ++i) {
      const std::size_t x = i / 4;
      const bool inside = y >= 1 && x >= 1 && x <= 2 && i < 16;
      SCOPED_TRACE(testing::Message() << "row " << y << " byte " << i);
      if (!inside) {
        EXPECT_EQ(image[y * stride + i], 0xEE);
        continue;
      }
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, &image[y * stride + x * 4], 4);
      EXPECT_EQ(pixel, (x << 16) | (static_cast<std::uint32_t>(y) << 8) | 9u);
    }
}

TEST(X11Pixels, LayoutsTheConverterCannotFillAreRejected) {
  const PixelLayout rejected[] = {
      {0xFF0000, 0x00FF00, 0x0000FF, 24, false},  // packed 3-byte pixels
      {0xFF0000, 0x00FF00, 0x0000FF, 8, false},
      {0xF0F000, 0x00FF00, 0x0000FF, 32, false},    // a mask in two runs
      {0, 0x00FF00, 0x0000FF, 32, false},           // no red at all
      {0xFF0000, 0x00FF00, 0x0000FF, 16, false},    // red beyond a 16-bit pixel
      {0xFFFFF, 0xFF00000, 0xF0000000, 32, false},  // a channel of 20 bits
  };
  for (const PixelLayout& layout : rejected) {
    SCOPED_TRACE(testing::Message() << std::hex << layout.redMask << " " << layout.greenMask << " "
                                    << layout.blueMask << " " << std::dec << layout.bitsPerPixel);
    EXPECT_FALSE(supported(layout));
  }
}

}  // namespace
}  // namespace zv::x11

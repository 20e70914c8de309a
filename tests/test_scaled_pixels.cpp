// Presenting changed areas at a whole scale: the XRGB blocks a Wayland or Windows buffer takes,
// and the X11 converter's scaled form, at s = 1, 2, 3, for areas at the frame's edges and
// partly outside it, into images of s times the frame and smaller or larger ones.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "draw/scaled_xrgb.h"
#include "x11/pixel_format.h"

namespace zv {
namespace {

// A 7 x 5 frame whose every pixel has its own colour.
Framebuffer numberedFrame() {
  Framebuffer frame(7, 5);
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      frame.row(y)[x] = Rgb{static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(50 + y),
                            static_cast<std::uint8_t>(x * 16 + y)};
  return frame;
}

struct AreaCase {
  const char* name;
  Rect area;
};
constexpr AreaCase kAreas[] = {
    {"the whole frame", {0, 0, 7, 5}},
    {"inside", {2, 1, 3, 2}},
    {"one pixel", {4, 3, 1, 1}},
    {"the top-left corner", {0, 0, 2, 2}},
    {"the right edge", {5, 0, 2, 5}},
    {"the bottom edge", {0, 4, 7, 1}},
    {"the bottom-right pixel", {6, 4, 1, 1}},
    {"over the left and top edges", {-3, -2, 5, 4}},
    {"over the right and bottom edges", {5, 3, 10, 10}},
    {"outside the frame", {8, 0, 3, 3}},
    {"empty", {2, 2, 0, 3}},
};

// Destinations relative to s times the frame: the same size, smaller (a window that is not a
// whole number of blocks, or was made smaller), and larger.
struct DestinationCase {
  const char* name;
  int dw;  // added to s * 7
  int dh;  // added to s * 5
};
constexpr DestinationCase kDestinations[] = {
    {"s times the frame", 0, 0},
    {"one device pixel narrower and lower", -1, -1},
    {"a block and a half smaller", -3, -2},
    {"larger", 4, 3},
};

// The device pixels that must be written: the area in the frame, scaled, in the destination.
Rect expectedArea(const Rect& area, int s, int width, int height) {
  const Rect in = intersect(area, Rect{0, 0, 7, 5});
  if (in.empty()) return Rect{};
  const Rect out =
      intersect(Rect{in.x * s, in.y * s, in.w * s, in.h * s}, Rect{0, 0, width, height});
  return out.empty() ? Rect{} : out;
}

bool inside(const Rect& r, int x, int y) {
  return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
}

constexpr std::uint8_t kUntouched = 0xEE;
// Rows allocated below the image, so that a write past its end shows as a failure here.
constexpr int kGuardRows = 4;

// Every (scale, area, destination) combination, with a description for the failure message.
template <typename Check>
void forEachCase(Check check) {
  for (int s = 1; s <= 3; ++s)
    for (const AreaCase& a : kAreas)
      for (const DestinationCase& d : kDestinations) {
        SCOPED_TRACE(testing::Message() << "s = " << s << ", " << a.name << ", " << d.name);
        check(s, a.area, 7 * s + d.dw, 5 * s + d.dh);
      }
}

TEST(ScaledPixels, XrgbBlocksLandOnTheirDevicePixelsAndNowhereElse) {
  const Framebuffer frame = numberedFrame();
  forEachCase([&](int s, const Rect& area, int width, int height) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4 + 12;  // padded rows
    std::vector<std::uint8_t> bytes(stride * static_cast<std::size_t>(height + kGuardRows),
                                    kUntouched);
    const Rect written =
        writeScaledXrgb(frame, area, s, XrgbImage{bytes.data(), width, height, stride});
    const Rect expected = expectedArea(area, s, width, height);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(scaledArea(area, frame.bounds(), s, width, height), expected);
    for (int y = 0; y < height; ++y)
      for (std::size_t i = 0; i < stride; ++i) {
        const int x = static_cast<int>(i / 4);
        const std::uint8_t got = bytes[static_cast<std::size_t>(y) * stride + i];
        if (x >= width || !inside(expected, x, y)) {
          ASSERT_EQ(got, kUntouched) << "device pixel " << x << "," << y << " byte " << i % 4;
          continue;
        }
        const Rgb c = frame.at(x / s, y / s);
        const std::uint8_t want[4] = {c.b, c.g, c.r, 0};
        ASSERT_EQ(got, want[i % 4]) << "device pixel " << x << "," << y << " byte " << i % 4;
      }
    for (std::size_t i = stride * static_cast<std::size_t>(height); i < bytes.size(); ++i)
      ASSERT_EQ(bytes[i], kUntouched) << "past the image";
  });
}

constexpr x11::PixelLayout kLayouts[] = {
    {0xFF0000, 0x00FF00, 0x0000FF, 32, false},       // depth 24
    {0x3FF00000, 0x000FFC00, 0x000003FF, 32, true},  // depth 30, the other byte order
    {0xF800, 0x07E0, 0x001F, 16, false},             // depth 16
    {0xF800, 0x07E0, 0x001F, 16, true},
};

TEST(ScaledPixels, X11BlocksLandOnTheirDevicePixelsAndNowhereElse) {
  const Framebuffer frame = numberedFrame();
  for (const x11::PixelLayout& layout : kLayouts) {
    SCOPED_TRACE(testing::Message() << layout.bitsPerPixel << " bits, red " << std::hex
                                    << layout.redMask << (layout.swapBytes ? ", swapped" : ""));
    const x11::PixelConverter converter(layout);
    const auto bpp = static_cast<std::size_t>(converter.bytesPerPixel());
    forEachCase([&](int s, const Rect& area, int width, int height) {
      const std::size_t stride = static_cast<std::size_t>(width) * bpp + 8;
      std::vector<std::uint8_t> image(stride * static_cast<std::size_t>(height + kGuardRows),
                                      kUntouched);
      const Rect written = converter.toPixels(frame, area, s, image.data(), stride, width, height);
      const Rect expected = expectedArea(area, s, width, height);
      EXPECT_EQ(written, expected);
      for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < stride; ++i) {
          const int x = static_cast<int>(i / bpp);
          const std::uint8_t got = image[static_cast<std::size_t>(y) * stride + i];
          if (x >= width || !inside(expected, x, y)) {
            ASSERT_EQ(got, kUntouched) << "device pixel " << x << "," << y;
            continue;
          }
          const std::uint32_t v = converter.pixel(frame.at(x / s, y / s));
          std::uint8_t want[4];
          if (bpp == 4) {
            std::memcpy(want, &v, 4);
          } else {
            const auto v16 = static_cast<std::uint16_t>(v);
            std::memcpy(want, &v16, 2);
          }
          ASSERT_EQ(got, want[i % bpp]) << "device pixel " << x << "," << y << " byte " << i % bpp;
        }
      for (std::size_t i = stride * static_cast<std::size_t>(height); i < image.size(); ++i)
        ASSERT_EQ(image[i], kUntouched) << "past the image";
    });
  }
}

// The layouts whose pixels lie in memory as an XrgbImage's are exactly those the converter fills
// with the bytes of writeScaledXrgb, at every scale: the X11 backend draws the frame straight
// into such an image, and a layout wrongly taken for one would show other colours.
TEST(ScaledPixels, X11LayoutsOfXrgbMemoryGetTheXrgbBlocks) {
  constexpr bool hostBig = std::endian::native == std::endian::big;
  struct Case {
    const char* name;
    x11::PixelLayout layout;
    bool xrgb;
  };
  const Case cases[] = {
      {"depth 24, least significant byte first", {0xFF0000, 0x00FF00, 0x0000FF, 32, hostBig}, true},
      {"depth 24, most significant byte first",
       {0xFF0000, 0x00FF00, 0x0000FF, 32, !hostBig},
       false},
      {"depth 24, blue in the high byte", {0x0000FF, 0x00FF00, 0xFF0000, 32, hostBig}, false},
      {"depth 24, channels in the top three bytes",
       {0xFF000000, 0xFF0000, 0xFF00, 32, hostBig},
       false},
      {"depth 30", {0x3FF00000, 0x000FFC00, 0x000003FF, 32, hostBig}, false},
      {"depth 16", {0xF800, 0x07E0, 0x001F, 16, hostBig}, false},
  };
  const Framebuffer frame = numberedFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(x11::supported(c.layout));
    EXPECT_EQ(x11::xrgbMemory(c.layout), c.xrgb);
    const x11::PixelConverter converter(c.layout);
    bool sameBytes = true;
    forEachCase([&](int s, const Rect& area, int width, int height) {
      const std::size_t stride = static_cast<std::size_t>(width) * 4 + 4;
      std::vector<std::uint8_t> converted(stride * static_cast<std::size_t>(height), kUntouched);
      std::vector<std::uint8_t> xrgb(converted.size(), kUntouched);
      converter.toPixels(frame, area, s, converted.data(), stride, width, height);
      writeScaledXrgb(frame, area, s, XrgbImage{xrgb.data(), width, height, stride});
      sameBytes = sameBytes && converted == xrgb;
    });
    EXPECT_EQ(sameBytes, c.xrgb);
  }
}

}  // namespace
}  // namespace zv

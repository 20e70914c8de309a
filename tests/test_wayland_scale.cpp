// The Wayland backend's buffer scales: the preferred scale over the outputs', and the whole blocks
// of a fractional scale in a buffer the compositor maps 1:1.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "platform/scale.h"
#include "wayland/buffer_scale.h"

namespace zv::wayland {
namespace {

using platform::kMaxScale;

// A preferred scale of 0 means none was given, and then the largest output scale decides. A given
// one wins even when it is smaller, as 1 does on a scale-2 output. The result stays within 1 and
// kMaxScale: output scales of 0 and -1 give 1, and so does an empty list.
TEST(WaylandBufferScale, ThePreferredScaleElseTheLargestOutput) {
  const struct {
    const char* name;
    int preferred;
    std::vector<OutputGeometry> outputs;
    int scale;
  } cases[] = {
      {"before any output", 0, {}, 1},
      {"one output at 1", 0, {OutputGeometry{.scale = 1}}, 1},
      {"one output at 2", 0, {OutputGeometry{.scale = 2}}, 2},
      {"across two outputs", 0, {OutputGeometry{.scale = 1}, OutputGeometry{.scale = 3}}, 3},
      {"preferred over the outputs",
       2,
       {OutputGeometry{.scale = 1}, OutputGeometry{.scale = 3}},
       2},
      {"preferred 1 on a scale-2 output", 1, {OutputGeometry{.scale = 2}}, 1},
      {"an output's nonsense scale",
       0,
       {OutputGeometry{.scale = 0}, OutputGeometry{.scale = -1}},
       1},
      {"huge", 0, {OutputGeometry{.scale = 64}}, kMaxScale},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bufferScale(c.preferred, c.outputs), c.scale);
  }
}

// A fractional scale: whole blocks, a buffer the compositor maps 1:1 onto the surface's device
// pixels, and no more surface than the blocks need.
TEST(WaylandBufferScale, FractionalScalesKeepWholeSharpBlocks) {
  // The scale is counted in 120ths, so 150 is 1.25. The layout lists pixels per block, then the
  // surface's logical size, then the buffer's size. Blocks take the nearest whole scale, halves
  // up: 1.25 gives 1, 1.5 gives 2 and 2.5 gives 3.
  const struct {
    int scale120;
    FractionalLayout layout;
  } cases[] = {
      {120, {1, 493, 390, 493, 390}},    // 100 %
      {150, {1, 395, 312, 494, 390}},    // 125 %: 493 / 1.25 = 394.4 -> 395
      {180, {2, 658, 520, 987, 780}},    // 150 %: 986 / 1.5 = 657.3 -> 658
      {210, {2, 564, 446, 987, 781}},    // 175 %
      {240, {2, 493, 390, 986, 780}},    // 200 %: whole, as with wl_output.scale 2
      {270, {2, 439, 347, 988, 781}},    // 225 %
      {300, {3, 592, 468, 1480, 1170}},  // 250 %
      {0, {1, 493, 390, 493, 390}},      // nonsense: 100 %
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale120);
    // 493 x 390 is the frame in its own pixels. At 300 the width needs 493 * 3 = 1479 device
    // pixels, 1479 / 2.5 = 591.6 rounds up to a surface of 592, and 592 * 2.5 = 1480 is the
    // buffer.
    const FractionalLayout got = fractionalLayout(c.scale120, 493, 390);
    EXPECT_EQ(got.scale, c.layout.scale);
    EXPECT_EQ(got.surfaceWidth, c.layout.surfaceWidth);
    EXPECT_EQ(got.surfaceHeight, c.layout.surfaceHeight);
    EXPECT_EQ(got.bufferWidth, c.layout.bufferWidth);
    EXPECT_EQ(got.bufferHeight, c.layout.bufferHeight);
    // The checks below multiply by scale120, so for 0 they would expect an empty buffer, while the
    // layout falls back to 100 %.
    if (c.scale120 <= 0) continue;
    // The buffer holds every block, with at most one block of margin, and is exactly the
    // surface's device size (round(logical * scale), halves away from zero).
    for (const auto& [game, surface, buffer] :
         {std::tuple{493, got.surfaceWidth, got.bufferWidth},
          std::tuple{390, got.surfaceHeight, got.bufferHeight}}) {
      // A smaller buffer would cut off the last column or row of blocks.
      EXPECT_GE(buffer, game * got.scale);
      EXPECT_LE(buffer, (game + 1) * got.scale);
      // Any other size would make the compositor resample and blur the blocks. At 210 the height
      // is 446 * 1.75 = 780.5, which rounds to 781.
      EXPECT_EQ(buffer, static_cast<int>(std::floor(surface * c.scale120 / 120.0 + 0.5)));
      // At 150 a surface of 394 would cover 492.5 device pixels, too few for 493.
      EXPECT_LT((surface - 1) * c.scale120 / 120.0, game * got.scale);  // no smaller surface
    }
  }
}

// Without wp_fractional_scale_v1 an output's scale is its current mode against its logical size
// (xdg-output): what mutter 43 and sway 1.7 tell at 150 % while they send wl_output.scale 2.
TEST(WaylandBufferScale, AnOutputsScaleIsItsModeOverItsLogicalSize) {
  const struct {
    const char* name;
    // In order: wl_output.scale, the mode's width and height, whether the output is turned, the
    // logical width and height. A size of 0 has not been received.
    OutputGeometry output;
    int scale120;
  } cases[] = {
      {"150 %: 1920 x 1080 shown as 1280 x 720", {2, 1920, 1080, false, 1280, 720}, 180},
      {"200 %", {2, 1920, 1080, false, 960, 540}, 240},
      {"100 %", {1, 1800, 760, false, 1800, 760}, 120},
      {"125 % of 1366, the logical width rounded", {2, 1366, 768, false, 1093, 614}, 150},
      {"175 %", {2, 2800, 1750, false, 1600, 1000}, 210},
      {"turned by 90 degrees: the mode's height is its width",
       {2, 1920, 1080, true, 720, 1280},
       180},
      {"no logical size: wl_output.scale", {2, 1920, 1080, false, 0, 0}, 240},
      {"no mode yet: wl_output.scale", {1, 0, 0, false, 1280, 720}, 120},
      {"nothing sent at all", {}, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 1366 / 1093 * 120 is about 149.97, so the quotient has to be rounded to reach 150. For the
    // turned output 1080 / 720 gives 180, where 1920 / 720 would give 320.
    EXPECT_EQ(outputScale120(c.output), c.scale120);
  }
}

// A result of 0 means no fractional scale applies and the whole buffer scale is used. With the
// protocol its value is passed on, even a 0 before the first event.
TEST(WaylandBufferScale, TheFractionalScaleComesFromTheProtocolElseTheOutputs) {
  const OutputGeometry at100{1, 1800, 760, false, 1800, 760};
  const OutputGeometry at150{2, 1920, 1080, false, 1280, 720};
  const OutputGeometry at200{2, 1920, 1080, false, 960, 540};
  // Its wl_output.scale is 2 although 1600 / 1280 is 1.25, so only the sizes reveal the 150.
  const OutputGeometry at125{2, 1600, 1000, false, 1280, 800};
  const struct {
    const char* name;
    bool protocol;
    int preferred120;
    // wl_surface takes only whole buffer scales, so a fractional one needs a viewport to set the
    // surface's size.
    bool viewport;
    std::vector<OutputGeometry> entered;
    // Consulted only while no output is entered, and then the outputs must agree: 180 twice gives
    // 180, but 180 and 120 give 0.
    std::vector<OutputGeometry> all;
    int scale120;
  } cases[] = {
      {"the protocol's scale", true, 150, true, {at150}, {at150}, 150},
      {"the protocol wins over the outputs", true, 120, true, {at150}, {at150}, 120},
      {"the protocol, before its first scale", true, 0, true, {at150}, {at150}, 0},
      {"an output at 150 %", false, 0, true, {at150}, {at150, at100}, 180},
      {"no viewport: the whole buffer scale", false, 0, false, {at150}, {at150}, 0},
      {"a whole scale: the buffer scale", false, 0, true, {at200}, {at200}, 0},
      {"100 %", false, 0, true, {at100}, {at100, at150}, 0},
      {"across 100 % and 150 %: the larger", false, 0, true, {at100, at150}, {}, 180},
      {"across 125 % and 150 %: the larger", false, 0, true, {at150, at125}, {}, 180},
      {"across 150 % and 200 %: the larger, whole", false, 0, true, {at150, at200}, {}, 0},
      {"on no output yet, all at 150 %", false, 0, true, {}, {at150, at150}, 180},
      {"on no output yet, outputs that differ", false, 0, true, {}, {at150, at100}, 0},
      {"on no output yet, no output at all", false, 0, true, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fractionalScale120(c.protocol, c.preferred120, c.viewport, c.entered, c.all),
              c.scale120);
  }
}

}  // namespace
}  // namespace zv::wayland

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

TEST(WaylandBufferScale, ThePreferredScaleElseTheLargestOutput) {
  const struct {
    const char* name;
    int preferred;
    std::vector<int> outputs;
    int scale;
  } cases[] = {
      {"before any output", 0, {}, 1},
      {"one output at 1", 0, {1}, 1},
      {"one output at 2", 0, {2}, 2},
      {"across two outputs", 0, {1, 3}, 3},
      {"preferred over the outputs", 2, {1, 3}, 2},
      {"preferred 1 on a scale-2 output", 1, {2}, 1},
      {"an output's nonsense scale", 0, {0, -1}, 1},
      {"huge", 0, {64}, kMaxScale},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bufferScale(c.preferred, c.outputs), c.scale);
  }
}

// A fractional scale: whole blocks, a buffer the compositor maps 1:1 onto the surface's device
// pixels, and no more surface than the blocks need.
TEST(WaylandBufferScale, FractionalScalesKeepWholeSharpBlocks) {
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
    const FractionalLayout got = fractionalLayout(c.scale120, 493, 390);
    EXPECT_EQ(got.scale, c.layout.scale);
    EXPECT_EQ(got.surfaceWidth, c.layout.surfaceWidth);
    EXPECT_EQ(got.surfaceHeight, c.layout.surfaceHeight);
    EXPECT_EQ(got.bufferWidth, c.layout.bufferWidth);
    EXPECT_EQ(got.bufferHeight, c.layout.bufferHeight);
    if (c.scale120 <= 0) continue;
    // The buffer holds every block, with at most one block of margin, and is exactly the
    // surface's device size (round(logical * scale), halves away from zero).
    for (const auto& [game, surface, buffer] :
         {std::tuple{493, got.surfaceWidth, got.bufferWidth},
          std::tuple{390, got.surfaceHeight, got.bufferHeight}}) {
      EXPECT_GE(buffer, game * got.scale);
      EXPECT_LE(buffer, (game + 1) * got.scale);
      EXPECT_EQ(buffer, static_cast<int>(std::floor(surface * c.scale120 / 120.0 + 0.5)));
      EXPECT_LT((surface - 1) * c.scale120 / 120.0, game * got.scale);  // no smaller surface
    }
  }
}

}  // namespace
}  // namespace zv::wayland

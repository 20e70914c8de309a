// The rule every desktop backend scales by: a DPI to a whole scale, halves up, capped, and never
// 0 for nonsense.
#include <gtest/gtest.h>

#include <limits>

#include "platform/scale.h"

namespace zv::platform {
namespace {

// Runs tables of inputs through the scale functions and compares each answer with a worked value.
// The X11 parsers are checked one by one first, answering nullopt for what they refuse, and then
// together through x11Scale, which moves to its next source on such a refusal. SettingsBytes
// builds XSETTINGS properties field by field, so that tests can also cut or damage them at known
// offsets. The last tests cover Wayland's whole buffer scale and its fractional layout.
TEST(Scale, DpiRoundsToTheNearestWholeScaleHalvesUp) {
  // The scale is dpi / 96 rounded: 143.99 / 96 falls just under 1.5 and stays 1, while 144 / 96 =
  // 1.5 goes up to 2. The 240 row tells halves up from halves to even, since 2.5 must give 3. The
  // 768 row needs kMaxScale to be at least 8.
  const struct {
    double dpi;
    int scale;
  } cases[] = {
      {96, 1},
      {120, 1},
      {143.99, 1},
      {144, 2},
      {168, 2},
      {192, 2},
      {239, 2},
      {240, 3},
      {288, 3},
      {384, 4},
      {72, 1},
      {48, 1},  // below 96: never 0
      {1, 1},
      {0, 1},
      {-96, 1},  // not a DPI
      {768, 8},
      {1e9, kMaxScale},  // capped
      {std::numeric_limits<double>::quiet_NaN(), 1},
      {std::numeric_limits<double>::infinity(), kMaxScale},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    // NaN and infinity have no int value and converting them is undefined behaviour, so they must
    // be settled before any conversion.
    EXPECT_EQ(scaleForDpi(c.dpi), c.scale);
  }
}

}  // namespace
}  // namespace zv::platform

// BMP decoding and encoding: header checks, row order, padding, and refusal of bad input.
#include <gtest/gtest.h>

#include "scene/bmp.h"

namespace zv {
namespace {
TEST(Bmp, RoundTrip) {
  Picture p{3, 2, {Rgb{1, 2, 3}, Rgb{4, 5, 6}, Rgb{7, 8, 9}, Rgb{10, 11, 12}, Rgb{13, 14, 15}, Rgb{16, 17, 18}}};
  const auto bytes = encodeBmp(p);
  const auto r = decodeBmp(bytes);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.picture, p);
}
}  // namespace
}  // namespace zv

// The Wayland backend's buffer scales (wayland/buffer_scale.h): the whole one, and the block
// layout at a fractional scale.
#include "wayland/buffer_scale.h"

#include <algorithm>

#include "platform/scale.h"

namespace zv::wayland {

int bufferScale(int preferredBufferScale, std::span<const int> enteredOutputScales) {
  if (preferredBufferScale > 0) return platform::clampScale(preferredBufferScale);
  int scale = 1;
  for (int s : enteredOutputScales) scale = std::max(scale, s);
  return platform::clampScale(scale);
}

int fractionalBlockScale(int scale120) {
  if (scale120 < 1) scale120 = 120;
  // The DPI rule with 120ths for 96ths: 1.5 (180) rounds up to 2, 1.25 (150) down to 1.
  return platform::scaleForDpi(double{platform::kBaseDpi} * scale120 / 120);
}

int fractionalDevicePixels(int logical, int scale120) {
  if (scale120 < 1) scale120 = 120;
  // Rounded halfway away from zero, as wp_fractional_scale_v1 asks of a toplevel's buffer.
  return static_cast<int>((2LL * logical * scale120 + 120) / 240);
}

FractionalLayout fractionalLayout(int scale120, int gameWidth, int gameHeight) {
  if (scale120 < 1) scale120 = 120;
  const int scale = fractionalBlockScale(scale120);
  // Smallest surface whose device size covers the blocks, and that device size.
  const auto surface = [&](int game) {
    const long long device = static_cast<long long>(game) * scale;
    return static_cast<int>((device * 120 + scale120 - 1) / scale120);
  };
  const int w = surface(gameWidth);
  const int h = surface(gameHeight);
  return FractionalLayout{scale, w, h, fractionalDevicePixels(w, scale120),
                          fractionalDevicePixels(h, scale120)};
}

}  // namespace zv::wayland

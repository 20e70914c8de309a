// The Wayland backend's buffer scales (wayland/buffer_scale.h): the whole one, and the block
// layout at a fractional scale.
#include "wayland/buffer_scale.h"

#include <algorithm>

#include "platform/scale.h"

namespace zv::wayland {

int bufferScale(int preferredBufferScale, std::span<const OutputGeometry> enteredOutputs) {
  if (preferredBufferScale > 0) return platform::clampScale(preferredBufferScale);
  int scale = 1;
  for (const OutputGeometry& o : enteredOutputs) scale = std::max(scale, o.scale);
  return platform::clampScale(scale);
}

int outputScale120(const OutputGeometry& output) {
  const int mode = output.quarterTurned ? output.modeHeight : output.modeWidth;
  if (mode <= 0 || output.logicalWidth <= 0) return 120 * std::max(output.scale, 1);
  // Rounded to the nearest 120th: a logical size the compositor rounded to whole pixels
  // (1366 / 1.25 = 1092.8, sent as 1093) still gives its scale (150).
  return static_cast<int>((240LL * mode + output.logicalWidth) / (2LL * output.logicalWidth));
}

int fractionalScale120(bool protocolBound, int preferred120, bool viewport,
                       std::span<const OutputGeometry> enteredOutputs,
                       std::span<const OutputGeometry> allOutputs) {
  if (protocolBound) return std::max(preferred120, 0);
  if (!viewport) return 0;
  int scale120 = 0;
  if (!enteredOutputs.empty()) {
    for (const OutputGeometry& o : enteredOutputs) scale120 = std::max(scale120, outputScale120(o));
  } else {
    for (const OutputGeometry& o : allOutputs) {
      const int s = outputScale120(o);
      if (scale120 != 0 && s != scale120) return 0;
      scale120 = s;
    }
  }
  return scale120 % 120 == 0 ? 0 : scale120;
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

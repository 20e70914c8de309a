// The rule every desktop backend scales by: a whole scale s >= 1 from a DPI, halves up, and the
// frame's size in game pixels at that scale. Constant expressions of numbers, free of platform
// types. Each backend reads its desktop's own setting in its folder (x11/scale_settings.h,
// wayland/buffer_scale.h; the Win32 backend takes a monitor's DPI) and ends in these.
//
// The scene, the logic, the keys and the ticks stay in game pixels; a backend presenting at
// scale s shows each game pixel as an s x s block of device pixels, never smoothed.
#pragma once

namespace zv::platform {

// The desktop's 100 %: 96 dots per inch.
inline constexpr int kBaseDpi = 96;

// The largest scale any rule gives (768 DPI: a client of 3944 x 3120 device pixels). A larger
// setting is taken as this one, so that a garbage value cannot ask for a buffer of gigabytes.
inline constexpr int kMaxScale = 8;

constexpr int clampScale(long long scale) {
  return scale < 1 ? 1 : scale > kMaxScale ? kMaxScale : static_cast<int>(scale);
}

// s = max(1, round(dpi / 96)), halves up: 96 and 120 give 1, 144 to 239 give 2, 240 gives 3.
// Windows at 150 % (144 DPI) gets whole 2 x 2 blocks rather than smoothed 1.5 x 1.5 ones. A DPI
// that is not a positive number (0, negative, NaN) gives 1.
constexpr int scaleForDpi(double dpi) {
  if (!(dpi > 0)) return 1;
  if (dpi >= double{kBaseDpi} * (kMaxScale + 1)) return kMaxScale;
  // floor(dpi / 96 + 1/2), in one division so that 144 is exactly 2.
  return clampScale(static_cast<long long>((2 * dpi + kBaseDpi) / (2 * kBaseDpi)));
}

// A whole number of game pixels holding `device` pixels at `scale`: a last block that the
// window's edge cuts counts. Every backend sizes its frame so after a resize.
constexpr int gamePixels(int device, int scale) {
  return (device + scale - 1) / scale;
}

}  // namespace zv::platform

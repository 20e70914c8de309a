// How many device pixels a game pixel takes on each desktop: the whole scale s >= 1 each backend
// reads from the desktop's own setting, and the parsers of those settings. Pure functions of
// numbers, text and bytes (no platform types), so that every rule is unit-tested here and each
// backend only fetches its inputs and calls one of them.
//
// The scene, the logic, the keys and the ticks stay in game pixels; a backend presenting at
// scale s shows each game pixel as an s x s block of device pixels, never smoothed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// --- X11 ---------------------------------------------------------------------------------
// Called once at start by the X11 backend, with what it read from the environment and the root
// window's properties.

// The value of the GDK_SCALE environment variable as a scale: a whole number of at least 1,
// with blanks around it allowed ("2", " 3 "). Anything else ("abc", "0", "-1", "2.5", "") has
// no value, so that the next source decides; GTK itself would take the leading number of it
// (2 for "2.5") or 1. A number above kMaxScale is taken as kMaxScale.
std::optional<int> parseGdkScale(std::string_view text);

// The DPI the X resource `Xft.dpi` has in `resources`, the text of the root window's
// RESOURCE_MANAGER property (what xrdb loaded): lines "name: value", comments ("!"),
// continued lines (a backslash before the newline), and entries with loose bindings or "?"
// ("*dpi", "Xft*dpi", "?.dpi"). Where several entries match, the X resource manager's
// precedence picks one (the closer match, then the later). The value is a positive decimal
// number ("192", "144.5"); none, or any other value, gives no value.
std::optional<double> parseXftDpi(std::string_view resources);

// The integer setting `name` in the bytes of an _XSETTINGS_SETTINGS property (the XSETTINGS
// format: byte order, serial, count, then each setting of type integer, string or colour).
// No value when the setting is missing or not an integer, and for the whole property when it is
// malformed: an unknown byte order or type, or any length running past its end.
std::optional<std::int32_t> xsettingsInteger(std::span<const std::uint8_t> property,
                                             std::string_view name);

// The XSETTINGS value Gdk/WindowScalingFactor as a scale: an integer of at least 1 (a larger
// one than kMaxScale taken as kMaxScale); no value where xsettingsInteger() gives none or the
// integer is 0 or negative.
std::optional<int> parseXsettingsScale(std::span<const std::uint8_t> property);

// The X11 backend's scale, from the first of its sources that has a value: GDK_SCALE (nullopt
// when the variable is not set), then the XSETTINGS manager's Gdk/WindowScalingFactor (nullopt
// when no manager runs), then Xft.dpi in RESOURCE_MANAGER (nullopt when the root window has no
// such property) through scaleForDpi(); else 1. A source without a usable value falls through.
int x11Scale(std::optional<std::string_view> gdkScaleVariable,
             std::optional<std::span<const std::uint8_t>> xsettingsProperty,
             std::optional<std::string_view> resourceManager);

// --- Wayland -----------------------------------------------------------------------------

// The whole buffer scale: wl_surface.preferred_buffer_scale where the compositor sent one
// (0 when it did not), else the largest wl_output.scale of the outputs the surface has entered;
// 1 before the surface has entered any.
int waylandBufferScale(int preferredBufferScale, std::span<const int> enteredOutputScales);

// What the Wayland backend presents at a fractional scale (wp_fractional_scale_v1 gives it in
// 120ths: 150 is 125 %, 180 is 150 %). Pixels stay square and sharp: each game pixel is an
// s x s block of device pixels, s being the fractional scale rounded, halves up (the DPI rule:
// 125 % gives 1, 150 % and 175 % give 2), and the buffer holds exactly the surface's device
// pixels (wp_viewport destination = surface size, buffer scale 1), so the compositor maps it
// 1:1 and resamples nothing. The surface is made just large enough for the blocks: its device
// size, rounded as the protocol asks, is the blocks' size or at most one block wider; the extra
// is drawn as the frame's own margin.
struct FractionalLayout {
  int scale;         // device pixels per game pixel
  int surfaceWidth;  // logical size: the xdg_toplevel size and the viewport destination
  int surfaceHeight;
  int bufferWidth;  // device pixels: round(surface size * scale120 / 120), halves away
  int bufferHeight;
};
FractionalLayout fractionalLayout(int scale120, int gameWidth, int gameHeight);

// The parts of that layout for a surface of a size the compositor chose: the block scale of
// `scale120`, and a logical size's device pixels, rounded halfway away from zero.
int fractionalBlockScale(int scale120);
int fractionalDevicePixels(int logical, int scale120);

}  // namespace zv::platform

// The X11 desktop's scale settings read from their wire formats: the GDK_SCALE variable, the
// XSETTINGS manager's property bytes, Xft.dpi in the text of RESOURCE_MANAGER, and the order the
// backend takes them in. Pure functions of text and bytes (no X types), unit-tested as they are.
//
// Who calls them: ScaleSources (x11/scale_sources.h), with what it read from the environment and
// the root window's and the manager's properties, at start and again whenever one of them
// changes while the game runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zv::x11 {

// The value of the GDK_SCALE environment variable as a scale: a whole number of at least 1,
// with blanks around it allowed ("2", " 3 "). Anything else ("abc", "0", "-1", "2.5", "") has
// no value, so that the next source decides; GTK itself would take the leading number of it
// (2 for "2.5") or 1. A number above platform::kMaxScale is taken as kMaxScale.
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

// The X11 desktop's scale, from the first of its sources that has a value: GDK_SCALE (nullopt
// when the variable is not set), then the XSETTINGS manager's Gdk/WindowScalingFactor (nullopt
// when no manager runs), then Xft.dpi in RESOURCE_MANAGER (nullopt when the root window has no
// such property) through platform::scaleForDpi(); else 1. A source without a usable value falls
// through.
int desktopScale(std::optional<std::string_view> gdkScaleVariable,
                 std::optional<std::span<const std::uint8_t>> xsettingsProperty,
                 std::optional<std::string_view> resourceManager);

}  // namespace zv::x11

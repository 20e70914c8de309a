// The X11 desktop's scale settings (x11/scale_settings.h): GDK_SCALE, the X resource syntax and
// its precedence for Xft.dpi, the XSETTINGS property's format, and the order of the sources.
#include "x11/scale_settings.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/scale.h"

namespace zv::x11 {
namespace {

using platform::clampScale;

constexpr bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
constexpr bool isSpace(char c) {
  return isBlank(c) || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
constexpr bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A run of digits as a number, saturated far above any scale or DPI (so no overflow).
constexpr long long kSaturation = 1'000'000;
long long digitsValue(std::string_view digits) {
  long long v = 0;
  for (char c : digits) v = std::min(kSaturation, v * 10 + (c - '0'));
  return v;
}

// A decimal number "192", "144.5", ".5", "7." with nothing else; nullopt for anything else.
std::optional<double> parseDecimal(std::string_view s) {
  const std::size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!std::all_of(whole.begin(), whole.end(), isDigit) ||
      !std::all_of(fraction.begin(), fraction.end(), isDigit))
    return std::nullopt;
  double value = static_cast<double>(digitsValue(whole));
  double unit = 1;
  for (char c : fraction.substr(0, 9)) value += (c - '0') * (unit /= 10);
  return value;
}

// --- X resources -------------------------------------------------------------------------

// One entry of a resource line: its components with the binding before each ('.' tight, '*'
// loose), e.g. "Xft*dpi" is {tight "Xft", loose "dpi"}.
struct Component {
  std::string_view name;
  bool loose;
};

// The components of the resource name `resource`, or an empty list when it is no valid one.
std::vector<Component> components(std::string_view resource) {
  std::vector<Component> out;
  std::size_t i = 0;
  while (i < resource.size()) {
    bool loose = false;
    while (i < resource.size() && (resource[i] == '.' || resource[i] == '*')) {
      loose = loose || resource[i] == '*';
      ++i;
    }
    const std::size_t start = i;
    while (i < resource.size() && resource[i] != '.' && resource[i] != '*') ++i;
    const std::string_view name = resource.substr(start, i - start);
    if (name.empty()) return {};  // "Xft." or "Xft**": a binding with no component after it
    for (char c : name) {
      const bool ok = isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                      c == '-' || c == '?';
      if (!ok) return {};
    }
    if (name.find('?') != std::string_view::npos && name != "?") return {};
    out.push_back({name, loose});
  }
  return out;
}

// How an entry matched one level of the query, ordered as the X resource manager ranks entries
// level by level from the left: a level matched by a component beats one skipped by a loose
// binding; a matching name beats "?"; a tight binding beats a loose one.
struct LevelMatch {
  int matched = 0;
  int byName = 0;
  int tight = 0;
  friend constexpr auto operator<=>(const LevelMatch&, const LevelMatch&) = default;
};

// Names of the query, "Xft.dpi" as Xft asks for it.
constexpr std::array<std::string_view, 2> kXftDpi{"Xft", "dpi"};
using Ranking = std::array<LevelMatch, kXftDpi.size()>;

// The best ranking with which entry components [i...] match query levels [level...], given the
// ranking so far; nullopt when they cannot match.
std::optional<Ranking> bestMatch(const std::vector<Component>& entry, std::size_t i,
                                 std::size_t level, Ranking sofar) {
  if (i == entry.size()) {
    if (level == kXftDpi.size()) return sofar;
    return std::nullopt;
  }
  std::optional<Ranking> best;
  const Component& c = entry[i];
  // A tight component matches the next level; a loose one may skip any number of levels first.
  const std::size_t last = c.loose ? kXftDpi.size() : std::min(level + 1, kXftDpi.size());
  for (std::size_t at = level; at < last; ++at) {
    const bool byName = c.name == kXftDpi[at];
    if (!byName && c.name != "?") continue;
    Ranking r = sofar;
    for (std::size_t skipped = level; skipped < at; ++skipped) r[skipped] = LevelMatch{};
    r[at] = LevelMatch{1, byName ? 1 : 0, c.loose ? 0 : 1};
    const std::optional<Ranking> m = bestMatch(entry, i + 1, at + 1, r);
    if (m && (!best || *m > *best)) best = m;
  }
  return best;
}

// The logical lines of resource text: a backslash right before a newline joins two lines.
std::vector<std::string> logicalLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (text[i] == '\n') {
      lines.emplace_back();
      continue;
    }
    lines.back() += text[i];
  }
  return lines;
}

// --- XSETTINGS ---------------------------------------------------------------------------

// Reads the property's fields in its own byte order, refusing to read past the end.
class SettingsReader {
 public:
  SettingsReader(std::span<const std::uint8_t> bytes, bool msbFirst)
      : bytes_(bytes), msbFirst_(msbFirst) {}

  bool has(std::size_t n) const { return n <= bytes_.size() - at_; }
  std::size_t left() const { return bytes_.size() - at_; }
  bool skip(std::size_t n) {
    if (!has(n)) return false;
    at_ += n;
    return true;
  }
  std::optional<std::uint32_t> card(std::size_t size) {
    if (!has(size)) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < size; ++k) {
      const std::uint32_t byte = bytes_[at_ + (msbFirst_ ? k : size - 1 - k)];
      v = (v << 8) | byte;
    }
    at_ += size;
    return v;
  }
  std::optional<std::string_view> text(std::size_t n) {
    if (!has(n)) return std::nullopt;
    const std::string_view s(reinterpret_cast<const char*>(bytes_.data() + at_), n);
    at_ += n;
    return s;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool msbFirst_;
  std::size_t at_ = 0;
};

constexpr std::size_t padded(std::size_t n) {
  return (n + 3) / 4 * 4;
}

enum SettingType : std::uint32_t { kInteger = 0, kString = 1, kColour = 2 };

}  // namespace

std::optional<int> parseGdkScale(std::string_view text) {
  const std::string_view digits = trim(text);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
  const long long v = digitsValue(digits);
  if (v < 1) return std::nullopt;
  return clampScale(v);
}

std::optional<double> parseXftDpi(std::string_view resources) {
  std::optional<Ranking> best;
  std::optional<double> value;
  for (const std::string& line : logicalLines(resources)) {
    std::string_view s = line;
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    if (s.empty() || s.front() == '!' || s.front() == '#') continue;  // comment, directive
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view resource = s.substr(0, colon);
    while (!resource.empty() && isBlank(resource.back())) resource.remove_suffix(1);
    const std::vector<Component> entry = components(resource);
    if (entry.empty()) continue;
    const std::optional<Ranking> r = bestMatch(entry, 0, 0, Ranking{});
    // Equal rankings: the later entry wins, as a later line of the same name replaces one.
    if (!r || (best && *r < *best)) continue;
    best = r;
    const std::optional<double> dpi = parseDecimal(trim(s.substr(colon + 1)));
    value = dpi && *dpi > 0 ? dpi : std::nullopt;
  }
  return value;
}

std::optional<std::int32_t> xsettingsInteger(std::span<const std::uint8_t> property,
                                             std::string_view name) {
  if (property.empty() || property[0] > 1) return std::nullopt;  // LSBFirst 0, MSBFirst 1
  SettingsReader in(property, property[0] == 1);
  if (!in.skip(4) || !in.card(4)) return std::nullopt;  // byte order, 3 unused, serial
  const std::optional<std::uint32_t> count = in.card(4);
  if (!count) return std::nullopt;
  std::optional<std::int32_t> found;
  for (std::uint32_t k = 0; k < *count; ++k) {
    // Each setting takes at least 12 bytes: a count beyond what is there is malformed.
    if (!in.has(12)) return std::nullopt;
    const std::optional<std::uint32_t> type = in.card(1);
    if (!in.skip(1)) return std::nullopt;
    const std::optional<std::uint32_t> nameLength = in.card(2);
    if (!type || !nameLength) return std::nullopt;
    const std::optional<std::string_view> settingName = in.text(*nameLength);
    if (!settingName || !in.skip(padded(*nameLength) - *nameLength) || !in.card(4))
      return std::nullopt;  // the name's padding, then the last-change serial
    std::optional<std::uint32_t> integer;
    switch (*type) {
      case kInteger:
        integer = in.card(4);
        if (!integer) return std::nullopt;
        break;
      case kString: {
        const std::optional<std::uint32_t> length = in.card(4);
        if (!length || *length > in.left() || !in.skip(padded(*length))) return std::nullopt;
        break;
      }
      case kColour:
        if (!in.skip(8)) return std::nullopt;  // red, green, blue, alpha: 16 bits each
        break;
      default:
        return std::nullopt;  // of unknown size: nothing after it can be read
    }
    if (*settingName == name)
      found =
          integer ? std::optional<std::int32_t>(static_cast<std::int32_t>(*integer)) : std::nullopt;
  }
  return found;
}

std::optional<int> parseXsettingsScale(std::span<const std::uint8_t> property) {
  const std::optional<std::int32_t> v = xsettingsInteger(property, "Gdk/WindowScalingFactor");
  if (!v || *v < 1) return std::nullopt;
  return clampScale(*v);
}

int desktopScale(std::optional<std::string_view> gdkScaleVariable,
                 std::optional<std::span<const std::uint8_t>> xsettingsProperty,
                 std::optional<std::string_view> resourceManager) {
  if (gdkScaleVariable)
    if (const std::optional<int> s = parseGdkScale(*gdkScaleVariable)) return *s;
  if (xsettingsProperty)
    if (const std::optional<int> s = parseXsettingsScale(*xsettingsProperty)) return *s;
  if (resourceManager)
    if (const std::optional<double> dpi = parseXftDpi(*resourceManager))
      return platform::scaleForDpi(*dpi);
  return 1;
}

}  // namespace zv::x11

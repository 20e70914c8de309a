// The X11 desktop's scale settings: GDK_SCALE, Xft.dpi as the X resource manager ranks its
// entries, the XSETTINGS property's bytes (a manager's own among them), and the sources in their
// order with garbage falling through.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scale.h"
#include "x11/scale_settings.h"

namespace zv::x11 {
namespace {

using platform::kMaxScale;

// Blanks around the number and leading zeros are accepted, but a sign, a fraction or a second word
// refuses the whole text. Large values are capped at kMaxScale instead of refused, and the cap has
// to hold for digits that no 64-bit integer can take.
TEST(X11ScaleSettings, GdkScaleIsAWholeNumberOfAtLeastOne) {
  const struct {
    const char* text;
    // nullopt means that this source has no say, which differs from 1: in desktopScale a GDK_SCALE
    // of 1 decides, while "0" or "abc" passes the choice on to XSETTINGS.
    std::optional<int> scale;
  } cases[] = {
      {"1", 1},
      {"2", 2},
      {"3", 3},
      {" 2\t", 2},
      {"02", 2},
      {"99", kMaxScale},
      {"99999999999999999999999", kMaxScale},  // no overflow
      {"", std::nullopt},
      {" ", std::nullopt},
      {"abc", std::nullopt},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"+2", std::nullopt},
      {"2.5", std::nullopt},
      {"2x", std::nullopt},
      {"2 2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("GDK_SCALE=\"") + c.text + "\"");
    EXPECT_EQ(parseGdkScale(c.text), c.scale);
  }
}

// The best matching entry is chosen before its value is read. That is why "*dpi: 192" does not
// step in when "Xft.dpi: abc" outranks it, and why only equal entries let the later one win.
TEST(X11ScaleSettings, XftDpiIsReadAsTheResourceManagerWouldGiveIt) {
  const struct {
    const char* name;
    const char* resources;
    // A double, since fractions such as 144.5 must come through; rounding to a whole scale is left
    // to desktopScale.
    std::optional<double> dpi;
  } cases[] = {
      {"as xrdb loads it", "Xft.dpi:\t192\n", 192},
      {"among other lines",
       "Xcursor.size:\t48\nXcursor.theme:\tAdwaita\nXft.antialias:\t1\nXft.dpi:\t144\n"
       "Xft.hinting:\t1\n",
       144},
      {"a fraction", "Xft.dpi: 144.5\n", 144.5},
      {"no newline at the end", "Xft.dpi:120", 120},
      {"blanks around the colon", "  Xft.dpi  :   168  \n", 168},
      {"CRLF line ends", "Xft.dpi:\t288\r\nXft.rgba:\trgb\r\n", 288},
      {"a loose binding", "*dpi:\t192\n", 192},
      {"a loose binding inside", "Xft*dpi: 192\n", 192},
      {"any program's component", "?.dpi: 192\n", 192},
      {"a continued line", "Xft.dpi:\\\n 192\n", 192},
      {"the later of two same entries", "Xft.dpi: 96\nXft.dpi: 192\n", 192},
      {"the best entry's bad value hides a worse one", "*dpi: 192\nXft.dpi: abc\n", std::nullopt},
      {"none", "Xft.antialias: 1\nXcursor.size: 24\n", std::nullopt},
      {"empty text", "", std::nullopt},
      {"another program's entry", "XTerm.dpi: 192\nXft.dpix: 192\nXft.dpi.more: 192\n",
       std::nullopt},
      {"a comment", "! Xft.dpi: 192\n", std::nullopt},
      {"a directive", "#define Xft.dpi: 192\n", std::nullopt},
      {"a bad name", "Xft..dpi@: 192\n", std::nullopt},
      {"no value", "Xft.dpi:\n", std::nullopt},
      {"garbage", "Xft.dpi: lots\n", std::nullopt},
      {"a number and garbage", "Xft.dpi: 192dpi\n", std::nullopt},
      {"zero", "Xft.dpi: 0\n", std::nullopt},
      {"negative", "Xft.dpi: -192\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseXftDpi(c.resources), c.dpi);
  }
}

// Where two entries match, the X resource manager's precedence decides, whichever comes first.
TEST(X11ScaleSettings, XftDpiEntriesRankAsTheResourceManagerRanksThem) {
  // Both entries match Xft.dpi, so the number returned tells which one won. In the last row
  // "Xft*dpi" wins at the first level by naming Xft, although "?.dpi" binds its second level more
  // tightly.
  const struct {
    const char* rule;
    const char* winner;  // gives 192
    const char* loser;   // gives 96
  } cases[] = {
      {"the exact name beats a loose binding", "Xft.dpi", "*dpi"},
      {"a name beats ?", "Xft.dpi", "?.dpi"},
      {"a level matched beats one skipped", "Xft*dpi", "*dpi"},
      {"? beats a skipped level", "?.dpi", "*dpi"},
      {"a tight binding beats a loose one", "Xft.dpi", "*Xft.dpi"},
      {"at the second level too", "Xft.dpi", "Xft*dpi"},
      {"the first level decides before the second", "Xft*dpi", "?.dpi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string winner = std::string(c.winner) + ": 192\n";
    const std::string loser = std::string(c.loser) + ": 96\n";
    // Both orders are tried because a parser that simply kept the last match, or the first, would
    // pass one of them.
    EXPECT_EQ(parseXftDpi(winner + loser), 192) << c.winner << " first";
    EXPECT_EQ(parseXftDpi(loser + winner), 192) << c.loser << " first";
  }
}

// _XSETTINGS_SETTINGS bytes, written as a settings manager writes them.
class SettingsBytes {
 public:
  // Writes the 12-byte header: the byte order flag with three bytes of padding, the serial at 4
  // and the count at 8. msb_ is set before the body runs, since card() already depends on it.
  explicit SettingsBytes(bool msbFirst = false, std::uint32_t serial = 7) : msb_(msbFirst) {
    bytes_ = {static_cast<std::uint8_t>(msbFirst ? 1 : 0), 0, 0, 0};
    card(serial, 4);
    card(0, 4);  // the count, raised by each setting
  }
  // Type 0. The cast keeps the two's complement bits, so -2 is written as 0xFFFFFFFE.
  SettingsBytes& integer(const std::string& name, std::int32_t value) {
    head(0, name);
    card(static_cast<std::uint32_t>(value), 4);
    return *this;
  }
  // Type 1. The length written is that of the bare value, without its padding: "Adwaita" gives 7
  // but takes 8 bytes.
  SettingsBytes& string(const std::string& name, const std::string& value) {
    head(1, name);
    card(static_cast<std::uint32_t>(value.size()), 4);
    text(value);
    return *this;
  }
  // Type 2: four 16-bit channels make 8 bytes, so the next setting starts aligned without padding.
  SettingsBytes& colour(const std::string& name) {
    head(2, name);
    for (std::uint32_t c : {0xFFFFu, 0x8000u, 0u, 0xFFFFu}) card(c, 2);
    return *this;
  }
  std::vector<std::uint8_t> bytes() const { return bytes_; }

 private:
  // Writes what settings of every type begin with. For kFactor that is 4 bytes, the 23-byte name
  // padded to 24 and a 4-byte serial; with its 4-byte value the setting takes 36 bytes.
  void head(std::uint8_t type, const std::string& name) {
    bytes_.push_back(type);
    bytes_.push_back(0);
    card(static_cast<std::uint32_t>(name.size()), 2);
    text(name);
    card(3, 4);  // last-change serial
    ++count_;
    // The count in the header is rewritten after each setting, so bytes() is right at any point of
    // the chain. card() can't do this, as it only appends.
    const std::size_t at = 8;
    for (int k = 0; k < 4; ++k) {
      const int shift = msb_ ? 8 * (3 - k) : 8 * k;
      bytes_[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(count_ >> shift);
    }
  }
  // Pads by the size of the whole buffer, which works because every text starts at a multiple of
  // 4. A text of 4n bytes, or an empty one, gets no padding.
  void text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  // Appends the low `size` bytes of v in the chosen byte order: card(23, 2) gives 17 00 in hex
  // with LSB first and 00 17 with MSB first.
  void card(std::uint32_t v, int size) {
    for (int k = 0; k < size; ++k) {
      const int shift = msb_ ? 8 * (size - 1 - k) : 8 * k;
      bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  bool msb_;
  std::uint32_t count_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// The length of this name, 23 bytes, fixes the offsets written as 12 + 36 in the test of malformed
// properties.
constexpr const char* kFactor = "Gdk/WindowScalingFactor";

// Settings as a manager publishes them at 200 % (gsd-xsettings' scaling factor and DPIs), with
// one setting of each type around them, in either byte order.
std::vector<std::uint8_t> gnomeAt200(bool msbFirst) {
  // The factor stands in the middle, so a reader must step over a string, an integer and a colour
  // to reach it, and still has settings to check after it.
  return SettingsBytes(msbFirst)
      .string("Net/ThemeName", "Adwaita")
      .integer("Gdk/UnscaledDPI", 96 * 1024)
      .colour("Test/Colour")
      .integer(kFactor, 2)
      .integer("Xft/DPI", 192 * 1024)
      .string("Gtk/FontName", "Cantarell 11")
      .bytes();
}

// The property xsettingsd 1.0.2 (Debian 12) published for the configuration
//   Net/ThemeName "Adwaita"   Gdk/UnscaledDPI 98304   Gdk/WindowScalingFactor 2
//   Xft/DPI 196608            Xft/Antialias 1
// read with XGetWindowProperty from the owner of _XSETTINGS_S0 on Xvfb.
const std::vector<std::uint8_t> kXsettingsdAt200{
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0f, 0x00,
    0x47, 0x64, 0x6b, 0x2f, 0x55, 0x6e, 0x73, 0x63, 0x61, 0x6c, 0x65, 0x64, 0x44, 0x50, 0x49, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x17, 0x00, 0x47, 0x64, 0x6b, 0x2f,
    0x57, 0x69, 0x6e, 0x64, 0x6f, 0x77, 0x53, 0x63, 0x61, 0x6c, 0x69, 0x6e, 0x67, 0x46, 0x61, 0x63,
    0x74, 0x6f, 0x72, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0d, 0x00,
    0x4e, 0x65, 0x74, 0x2f, 0x54, 0x68, 0x65, 0x6d, 0x65, 0x4e, 0x61, 0x6d, 0x65, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x41, 0x64, 0x77, 0x61, 0x69, 0x74, 0x61, 0x00,
    0x00, 0x00, 0x0d, 0x00, 0x58, 0x66, 0x74, 0x2f, 0x41, 0x6e, 0x74, 0x69, 0x61, 0x6c, 0x69, 0x61,
    0x73, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00,
    0x58, 0x66, 0x74, 0x2f, 0x44, 0x50, 0x49, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,
};

TEST(X11ScaleSettings, XsettingsdsOwnPropertyIsRead) {
  EXPECT_EQ(parseXsettingsScale(kXsettingsdAt200), 2);
  // The last four bytes, 00 00 03 00 with LSB first, are 0x30000 = 196608 = 192 * 1024.
  EXPECT_EQ(xsettingsInteger(kXsettingsdAt200, "Xft/DPI"), 192 * 1024);
  EXPECT_EQ(xsettingsInteger(kXsettingsdAt200, "Gdk/UnscaledDPI"), 96 * 1024);
  EXPECT_EQ(xsettingsInteger(kXsettingsdAt200, "Net/ThemeName"), std::nullopt);  // a string
}

// The factor must be an integer setting under its full name. 1000 is capped at kMaxScale, while 0
// and -2 count as no value, and a DPI setting alone does not stand in for the factor.
TEST(X11ScaleSettings, XsettingsGiveTheWindowScalingFactor) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<int> scale;
  } cases[] = {
      {"GNOME at 200 %, LSB first", gnomeAt200(false), 2},
      {"GNOME at 200 %, MSB first", gnomeAt200(true), 2},
      {"the factor alone", SettingsBytes().integer(kFactor, 3).bytes(), 3},
      {"the factor first", SettingsBytes().integer(kFactor, 2).string("a", "b").bytes(), 2},
      {"a name of 4n bytes before it",
       SettingsBytes().string("Abcd", "efgh").integer(kFactor, 2).bytes(), 2},
      {"huge", SettingsBytes().integer(kFactor, 1000).bytes(), kMaxScale},
      {"no factor", SettingsBytes().integer("Xft/DPI", 192 * 1024).bytes(), std::nullopt},
      {"no settings", SettingsBytes().bytes(), std::nullopt},
      {"zero", SettingsBytes().integer(kFactor, 0).bytes(), std::nullopt},
      {"negative", SettingsBytes().integer(kFactor, -2).bytes(), std::nullopt},
      {"a string of that name", SettingsBytes().string(kFactor, "2").bytes(), std::nullopt},
      {"a prefix of the name", SettingsBytes().integer("Gdk/WindowScaling", 2).bytes(),
       std::nullopt},
      {"empty property", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseXsettingsScale(c.bytes), c.scale);
  }
}

// A property cut anywhere, or with a field that runs past its end, is refused as a whole, even
// where the factor came before the damage.
TEST(X11ScaleSettings, MalformedXsettingsAreRefused) {
  const std::vector<std::uint8_t> whole = gnomeAt200(false);
  // Stops here if the whole property can't be read, since the refusals below would then prove
  // nothing.
  ASSERT_EQ(parseXsettingsScale(whole), 2);
  // Each shorter length is tried, from empty to one byte missing. The last value, "Cantarell 11",
  // has 12 bytes and no padding, so even the longest cut loses a byte of real data.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "cut to " << n << " of " << whole.size() << " bytes");
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    EXPECT_EQ(parseXsettingsScale(cut), std::nullopt);
  }
  // The factor (bytes 12 to 47), then a string setting: its type at 48, the high byte of its
  // name's length at 51, the high byte of its value's length at 63.
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    // Built anew on each call, so every case carries exactly one damaged byte. The string setting
    // starts at 12 + 36 = 48, and its value's length at 48 + 12 = 60.
    std::vector<std::uint8_t> b = SettingsBytes().integer(kFactor, 2).string("x", "y").bytes();
    b.at(at) = value;
    return b;
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } bad[] = {
      {"byte order 'l'", changed(0, 'l')},
      {"byte order 2", changed(0, 2)},
      {"a count beyond the settings", changed(8, 3)},
      {"a count of 2^31", changed(11, 0x80)},
      {"an unknown type after the factor", changed(12 + 36, 3)},
      {"a name longer than the property", changed(12 + 36 + 3, 0x40)},
      {"a string longer than the property", changed(12 + 36 + 12 + 3, 0x10)},
      {"a string length near 2^32", changed(12 + 36 + 12 + 3, 0xFF)},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseXsettingsScale(c.bytes), std::nullopt);
  }
}

// The order is GDK_SCALE, then XSETTINGS, then Xft.dpi, then 1. The DPI is divided by 96 and
// rounded: 120 gives 1.25 and so 1, 144 gives 1.5 and so 2.
TEST(X11ScaleSettings, TheFirstSourceThatHasAValueDecides) {
  const std::vector<std::uint8_t> xsettings3 = SettingsBytes().integer(kFactor, 3).bytes();
  // Well formed but without the factor; its Xft/DPI of 1 must not be taken for a scale.
  const std::vector<std::uint8_t> xsettingsNone = SettingsBytes().integer("Xft/DPI", 1).bytes();
  // Loses the last byte of the factor's value, so the property is refused and the next source is
  // asked.
  const std::vector<std::uint8_t> truncated(xsettings3.begin(), xsettings3.end() - 1);
  using Text = std::optional<std::string_view>;
  using Bytes = std::optional<std::span<const std::uint8_t>>;
  const struct {
    const char* name;
    Text gdkScale;
    // A span does not own its bytes, so the vectors above are named locals that outlive the table.
    Bytes xsettings;
    Text resources;
    // Not optional: with no usable source the answer is 1.
    int scale;
  } cases[] = {
      {"nothing set", {}, {}, {}, 1},
      {"Xft.dpi 96", {}, {}, "Xft.dpi:\t96\n", 1},
      {"Xft.dpi 120", {}, {}, "Xft.dpi:\t120\n", 1},
      {"Xft.dpi 144", {}, {}, "Xft.dpi:\t144\n", 2},
      {"Xft.dpi 168", {}, {}, "Xft.dpi:\t168\n", 2},
      {"Xft.dpi 192", {}, {}, "Xft.dpi:\t192\n", 2},
      {"Xft.dpi 288", {}, {}, "Xft.dpi:\t288\n", 3},
      {"RESOURCE_MANAGER without Xft.dpi", {}, {}, "Xcursor.size: 48\n", 1},
      {"XSETTINGS 3 over Xft.dpi", {}, xsettings3, "Xft.dpi: 192\n", 3},
      {"XSETTINGS without the factor: Xft.dpi", {}, xsettingsNone, "Xft.dpi: 192\n", 2},
      {"truncated XSETTINGS: Xft.dpi", {}, truncated, "Xft.dpi: 288\n", 3},
      {"GDK_SCALE over both", "2", xsettings3, "Xft.dpi: 288\n", 2},
      {"GDK_SCALE=1 over both", "1", xsettings3, "Xft.dpi: 288\n", 1},
      {"GDK_SCALE=abc: XSETTINGS", "abc", xsettings3, "Xft.dpi: 192\n", 3},
      {"GDK_SCALE=0: XSETTINGS", "0", xsettings3, {}, 3},
      {"GDK_SCALE=-1: Xft.dpi", "-1", {}, "Xft.dpi: 192\n", 2},
      {"GDK_SCALE=2.5: Xft.dpi", "2.5", xsettingsNone, "Xft.dpi: 288\n", 3},
      {"GDK_SCALE empty: 1", "", {}, {}, 1},
      {"every source garbage", "abc", truncated, "Xft.dpi: lots\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(desktopScale(c.gdkScale, c.xsettings, c.resources), c.scale);
  }
}

}  // namespace
}  // namespace zv::x11

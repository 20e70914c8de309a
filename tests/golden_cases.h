// The golden pictures: which parts of which frames tests/golden/ holds, and how each is drawn.
// The golden test compares these renders with the committed files; zv_golden_write (the `golden`
// target) writes the files from them, on purpose, when a drawing change is meant.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "draw/font.h"
#include "draw/live_frame.h"
#include "render_fixture.h"

namespace zv::golden {

// A made-up label font. Every glyph is a box with full-coverage edges around partial coverage
// (some of it 0), with its own size, height above the baseline and ink offset (-1 to 2 pixels
// from the pen), so that where the renderer puts a glyph and how it blends show in every pixel.
// The shipped font has no ink offset on the first or last glyph of any label, so only this
// font shows whether a label is placed by its ink or by its pen.
namespace made_up {

inline constexpr char kFirst = ' ';
inline constexpr char kLast = 'x';  // covers every character of the window's labels
inline constexpr int kGlyphCount = kLast - kFirst + 1;

constexpr int widthOf(char c) {
  return c == ' ' ? 0 : 3 + c % 3;
}
constexpr int topOf(char c) {
  return 7 + c % 3;
}
constexpr int heightOf(char c) {
  return c == ' ' ? 0 : topOf(c) + c % 2;  // odd codes reach one row below the baseline
}
constexpr int leftOf(char c) {
  return c == ' ' ? 0 : c % 4 - 1;
}

inline constexpr std::size_t kCoverageSize = [] {
  std::size_t n = 0;
  for (int c = kFirst; c <= kLast; ++c)
    n += static_cast<std::size_t>(widthOf(static_cast<char>(c)) * heightOf(static_cast<char>(c)));
  return n;
}();

inline constexpr std::array<Glyph, kGlyphCount> kGlyphs = [] {
  std::array<Glyph, kGlyphCount> glyphs{};
  std::uint32_t offset = 0;
  for (int i = 0; i < kGlyphCount; ++i) {
    const char c = static_cast<char>(kFirst + i);
    const int w = widthOf(c);
    const int h = heightOf(c);
    glyphs[static_cast<std::size_t>(i)] = Glyph{static_cast<std::int16_t>(leftOf(c)),
                                                static_cast<std::int16_t>(topOf(c)),
                                                static_cast<std::uint16_t>(w),
                                                static_cast<std::uint16_t>(h),
                                                static_cast<std::int16_t>(leftOf(c) + w + 1),
                                                offset};
    offset += static_cast<std::uint32_t>(w * h);
  }
  return glyphs;
}();

inline constexpr std::array<std::uint8_t, kCoverageSize> kCoverage = [] {
  std::array<std::uint8_t, kCoverageSize> coverage{};
  for (int i = 0; i < kGlyphCount; ++i) {
    const Glyph& g = kGlyphs[static_cast<std::size_t>(i)];
    const int c = kFirst + i;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        const bool edge = x == 0 || y == 0 || x == g.width - 1 || y == g.height - 1;
        coverage[g.offset + static_cast<std::size_t>(y * g.width + x)] =
            static_cast<std::uint8_t>(edge ? 255 : (37 * c + 59 * x + 83 * y) % 256);
      }
  }
  return coverage;
}();

}  // namespace made_up

inline const BakedFont& madeUpFont() {
  static const BakedFont font{.family = "made-up boxes",
                              .pixelSize = 13,
                              .ascender = 11,
                              .first = made_up::kFirst,
                              .last = made_up::kLast,
                              .glyphs = made_up::kGlyphs.data(),
                              .coverage = made_up::kCoverage.data()};
  return font;
}

enum class Font : std::uint8_t { Label, MadeUp };

// A desktop whose colour roles are neither white nor black: blending the labels over it gives
// channel values that rounding decides.
inline constexpr DesktopColours kBlueDesktop{Rgb{58, 110, 165}, Rgb{255, 250, 205}};

struct Case {
  std::string_view name;    // the file is tests/golden/<name>.bmp
  std::string_view events;  // from the start, in order: '.' a tick, any other character that key
  Font font;
  DesktopColours colours;
  Rect area;  // the part of the window the picture holds
};

inline constexpr Rect kTopHud{0, 0, 96, 17};        // "RINGS" and its count
inline constexpr Rect kBottomHud{0, 352, 112, 38};  // the life icon, "G. R. V.", "x", "3"

inline constexpr std::array<Case, 9> kCases{{
    {"start-top", "", Font::Label, {}, kTopHud},
    {"start-bottom", "", Font::Label, {}, kBottomHud},
    // 21 x "6", a tick at top speed shows the ring, " " shows the ball under it.
    {"ring-ball", "666666666666666666666. ", Font::Label, {}, Rect{80, 212, 56, 56}},
    // Four ticks into an upward glide: the ball 26 px up, the place it left cleared.
    {"glide", " ....", Font::Label, {}, Rect{56, 184, 48, 88}},
    // 12 x "4" and the ticks to rest: standing 14 px past the left edge, clipped there.
    {"left-edge", "444444444444............", Font::Label, {}, Rect{0, 216, 40, 48}},
    {"desktop-top", "", Font::Label, kBlueDesktop, kTopHud},
    {"desktop-bottom", "", Font::Label, kBlueDesktop, kBottomHud},
    {"made-up-font-top", "", Font::MadeUp, {}, kTopHud},
    {"made-up-font-bottom", "", Font::MadeUp, kBlueDesktop, kBottomHud},
}};

// The picture of the case's area as the game shows it: the start frame drawn in full, then
// each event's handler run and the areas it changed redrawn.
inline Picture render(const Case& c) {
  static const Renderer madeUp(testing::pictures(), madeUpFont());
  LiveFrame live(c.font == Font::MadeUp ? madeUp : testing::renderer());
  live.setColours(c.colours);
  for (const char e : c.events) {
    if (e == '.')
      live.tick();
    else
      live.key(static_cast<std::uint16_t>(static_cast<unsigned char>(e)));
  }
  Picture out;
  out.width = static_cast<int>(c.area.w);
  out.height = static_cast<int>(c.area.h);
  out.pixels.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (std::int64_t y = c.area.y; y < c.area.bottom(); ++y)
    for (std::int64_t x = c.area.x; x < c.area.right(); ++x)
      out.pixels.push_back(live.frame().at(static_cast<int>(x), static_cast<int>(y)));
  return out;
}

}  // namespace zv::golden

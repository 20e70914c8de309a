// The label font: glyph coverage maps rasterised once from a TrueType face, committed as tables.
#pragma once

#include <cstdint>
#include <string_view>

namespace zv {

// One rasterised glyph. Coverage is width*height bytes (0 none .. 255 full), rows from the top;
// (left, top) place its top-left pixel relative to the pen position on the baseline.
struct Glyph {
  std::int16_t left;
  std::int16_t top;  // pixels above the baseline to the glyph's top row
  std::uint16_t width;
  std::uint16_t height;
  std::int16_t advance;
  std::uint32_t offset;  // into BakedFont::coverage
};

struct BakedFont {
  std::string_view family;
  int pixelSize;  // em height in pixels
  int ascender;   // baseline distance below the top of a line
  char first;     // glyphs cover the characters first..last
  char last;
  const Glyph* glyphs;
  const std::uint8_t* coverage;

  // The glyph of c, or nullptr for a character the font was not baked with.
  const Glyph* find(char c) const {
    if (c < first || c > last) return nullptr;
    return &glyphs[c - first];
  }
};

// The bold sans-serif label face at a 13-pixel em. Its tables in font_data.cpp are committed: the
// font baker (tools/font_bake.cpp) wrote them, is run by hand, and a test checks that it still
// writes the same bytes from the same font file.
const BakedFont& labelFont();

// Horizontal ink extent of a text drawn with its pen starting at x 0: the first and one past
// the last column any glyph covers. Empty text gives {0, 0}.
struct InkSpan {
  int begin = 0;
  int end = 0;
};
InkSpan measureInk(const BakedFont& font, std::string_view text);

}  // namespace zv

// The built-in pictures: stored form, decoding, the mirror and identity relations, the colours.
#include <gtest/gtest.h>

#include <set>

#include "game/form1.h"
#include "pictures/bmp.h"
#include "pictures/pictures.h"
#include "render_fixture.h"

namespace zv {
namespace {

using testing::pictures;

// Reads four bytes as a little-endian number. The top byte is cast before its shift because a
// promoted int would run into its sign bit for values from 128 up. The caller must keep at + 3
// inside the span, since nothing here checks it.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(StoredPictures, HeadersHoldTheCatalogueValues) {
  for (const PictureInfo& info : kPictureInfo) {
    SCOPED_TRACE(std::string(info.name));
    // The embedded files are indexed by the numeric value of the id, so their order has to follow
    // the PictureId enum.
    const auto file = embeddedPictureFiles()[static_cast<std::size_t>(info.id)];
    // Three bytes a pixel, rounded up to a multiple of four by integer division: a width of 30
    // gives 90 bytes and a row of 92, so 30 such rows and the 54 header bytes make 2814.
    const std::uint32_t row = (3 * info.width + 3) / 4 * 4;
    // An assertion rather than an expectation, because the header and padding reads below index
    // the file by offsets that hold only for this size.
    ASSERT_EQ(file.size(), 54 + row * info.height);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32(file, 2), file.size());
    EXPECT_EQ(u32(file, 6), 0u);  // both reserved fields
    EXPECT_EQ(u32(file, 10), 54u);
    EXPECT_EQ(u32(file, 14), 40u);
    EXPECT_EQ(u32(file, 18), static_cast<std::uint32_t>(info.width));
    EXPECT_EQ(u32(file, 22), static_cast<std::uint32_t>(info.height));
    EXPECT_EQ(u32(file, 26), 1u | 24u << 16);  // one plane, 24 bits
    EXPECT_EQ(u32(file, 30), 0u);
    EXPECT_EQ(u32(file, 34), row * info.height);
    EXPECT_EQ(u32(file, 38), 3780u);
    EXPECT_EQ(u32(file, 42), 3780u);
    EXPECT_EQ(u32(file, 46), 0u);
    EXPECT_EQ(u32(file, 50), 0u);
    // Padding bytes at the end of every row are zero.
    for (int y = 0; y < info.height; ++y)
      for (std::uint32_t p = 3 * info.width; p < row; ++p) {
        // Here y counts rows in stored order and p is a byte offset within the row, starting just
        // past the last pixel. A width whose rows need no padding skips the loop altogether.
        ASSERT_EQ(file[54 + y * row + p], 0) << y;
      }
  }
}

TEST(StoredPictures, KnownSizesAndPadding) {
  struct Case {
    PictureId id;
    std::size_t fileSize;
    int padding;
  };
  // Together the cases cover each possible remainder, paddings 0 to 3. The row sizes include the
  // padding: 108 bytes are 35 pixels (105 bytes) and 3 of padding.
  const Case cases[] = {
      {PictureId::picR0, 2814, 2},
      {PictureId::picR5, 54 + 108 * 36, 3},
      {PictureId::picGarvLife, 54 + 48 * 16, 0},
      {PictureId::picR1, 54 + 88 * 35, 1},
      {PictureId::picPowerUp, 54 + 56 * 16, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(pictureInfo(c.id).name));
    EXPECT_EQ(embeddedPictureFiles()[static_cast<std::size_t>(c.id)].size(), c.fileSize);
    EXPECT_EQ(static_cast<int>(bmpRowSize(pictureInfo(c.id).width)) - 3 * pictureInfo(c.id).width,
              c.padding);
  }
}

// The ball's highlight is its palest pixels: in the upper right quarter only if the decoder
// reads the bottom-up rows the right way round.
TEST(StoredPictures, BallHighlightIsUpperRight) {
  for (auto [id, right] : {std::pair{PictureId::picR0, true}, std::pair{PictureId::picL0, false}}) {
    const Picture& ball = pictures().get(id);
    int best = -1;
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < ball.height; ++y)
      for (int x = 0; x < ball.width; ++x) {
        const Rgb p = ball.at(x, y);
        // The white background would otherwise win as the brightest colour and hide the highlight.
        if (p == kWhite) continue;
        const int light = p.r + p.g + p.b;
        // A brighter pixel discards the sums gathered so far, and the next line then counts it as
        // the first of its group. Pixels of equal brightness add up, so sx / n and sy / n end as
        // the centre of the palest ones. Starting best at -1 lets even a black pixel, with light
        // 0, open a group.
        if (light > best) best = light, sx = sy = n = 0;
        if (light == best) sx += x, sy += y, ++n;
      }
    // Guards the divisions below, since n stays 0 for a picture that is entirely white.
    ASSERT_GT(n, 0);
    EXPECT_LT(sy / n, ball.height / 2) << "highlight must be in the upper half";
    EXPECT_EQ(sx / n >= ball.width / 2, right);
  }
}

TEST(StoredPictures, MirrorPairsAreExactMirrors) {
  using enum PictureId;
  const std::pair<PictureId, PictureId> pairs[] = {
      {picR0, picL0}, {picR1, picL1}, {picR2, picL2},         {picR3, picL3},
      {picR4, picL4}, {picR5, picL5}, {picGarvR1, picGarvL1}, {picSpare1, picSpare2}};
  for (auto [right, left] : pairs) {
    SCOPED_TRACE(std::string(pictureInfo(left).name));
    EXPECT_EQ(mirrored(pictures().get(right)), pictures().get(left));
    // The stored files agree too: same header, each row's pixels reversed, padding kept.
    const auto a = embeddedPictureFiles()[static_cast<std::size_t>(right)];
    const auto b = embeddedPictureFiles()[static_cast<std::size_t>(left)];
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 54, b.begin()));
  }
  const Picture& power = pictures().get(picPowerUp);
  EXPECT_EQ(mirrored(power), power);
  Picture flipped = power;
  // Turns the picture upside down by copying row height - 1 - y into row y. With the left-right
  // check above, this shows the power-up is symmetric both ways.
  for (int y = 0; y < power.height; ++y)
    std::copy(power.row(power.height - 1 - y), power.row(power.height - 1 - y) + power.width,
              flipped.pixels.begin() + y * power.width);
  EXPECT_EQ(flipped, power);
}

TEST(StoredPictures, NoTwoPicturesAreCopiesOrUnlistedMirrors) {
  for (const PictureInfo& a : kPictureInfo)
    for (const PictureInfo& b : kPictureInfo) {
      // Visits each unordered pair once and skips a picture paired with itself, which would always
      // be equal.
      if (a.id >= b.id) continue;
      const Picture& pa = pictures().get(a.id);
      const Picture& pb = pictures().get(b.id);
      EXPECT_NE(pa, pb) << a.name << " " << b.name;
      // The left-facing ids follow the right-facing ones at a distance of six, as with picR2 = 2
      // and picL2 = 8. The upper bound on a.id keeps later ids that also lie six apart from
      // passing as a listed pair.
      const bool listedPair =
          static_cast<int>(b.id) - static_cast<int>(a.id) == 6 && a.id <= PictureId::picR5;
      const bool otherPair = (a.id == PictureId::picGarvR1 && b.id == PictureId::picGarvL1) ||
                             (a.id == PictureId::picSpare1 && b.id == PictureId::picSpare2);
      if (!listedPair && !otherPair) {
        EXPECT_NE(mirrored(pa), pb) << a.name << " " << b.name;
      }
    }
}

// The two icons fill their whole rectangle, so the rules about a white background apply only to
// the other pictures.
bool isFigure(PictureId id) {
  return id != PictureId::picPowerUp && id != PictureId::picGarvLife;
}

TEST(StoredPictures, ColourRule) {
  std::set<std::tuple<int, int, int>> all;
  for (const PictureInfo& info : kPictureInfo) {
    SCOPED_TRACE(std::string(info.name));
    const Picture& pic = pictures().get(info.id);
    for (Rgb p : pic.pixels) {
      // Inserted before the white check, so that white counts towards the total below.
      all.insert({p.r, p.g, p.b});
      // White has to leave the loop here: its channels are 255, which is neither a multiple of 32
      // nor within 224.
      if (p == kWhite) {
        EXPECT_TRUE(isFigure(info.id)) << "white in an icon";
        continue;
      }
      for (int c : {p.r, p.g, p.b}) {
        ASSERT_TRUE(c % 32 == 0 && c <= 224) << c;
      }
    }
  }
  // The catalogue's palette: 26 colours over all 18 pictures, white included.
  EXPECT_EQ(all.size(), 26u);
}

TEST(StoredPictures, FiguresAreCroppedTightOnWhite) {
  for (const PictureInfo& info : kPictureInfo) {
    if (!isFigure(info.id)) continue;
    SCOPED_TRACE(std::string(info.name));
    const Picture& pic = pictures().get(info.id);
    // One pixel that is not white on an edge is enough to show that this row or column could not
    // be cropped away.
    bool top = false, bottom = false, left = false, right = false;
    for (int x = 0; x < pic.width; ++x) {
      top |= pic.at(x, 0) != kWhite;
      bottom |= pic.at(x, pic.height - 1) != kWhite;
    }
    for (int y = 0; y < pic.height; ++y) {
      left |= pic.at(0, y) != kWhite;
      right |= pic.at(pic.width - 1, y) != kWhite;
    }
    EXPECT_TRUE(top && bottom && left && right);
    EXPECT_EQ(pic.at(0, 0), kWhite) << "background is white";
  }
}

// The ball's six colours; the power-up's black top and bottom rows, brown corners, yellow inner
// edges and pale grey centre; the life icon's dark top and bottom rows.
TEST(StoredPictures, BallHasSixColoursAndIconsTheirBorders) {
  auto colours = [](const Picture& p) {
    std::set<std::tuple<int, int, int>> s;
    for (Rgb c : p.pixels) s.insert({c.r, c.g, c.b});
    return s;
  };
  // The white background is one of the six.
  EXPECT_EQ(colours(pictures().get(PictureId::picR0)).size(), 6u);

  const Picture& power = pictures().get(PictureId::picPowerUp);
  const Rgb yellow{224, 224, 0}, brown{160, 96, 64};
  for (int x = 0; x < power.width; ++x) {
    EXPECT_EQ(power.at(x, 0), kBlack);
    EXPECT_EQ(power.at(x, 15), kBlack);
  }
  // The corners lie one pixel inside the border of the 18x16 picture, hence columns 1 and 16 and
  // rows 1 and 14.
  for (auto [x, y] : {std::pair{1, 1}, {16, 1}, {1, 14}, {16, 14}}) {
    EXPECT_EQ(power.at(x, y), brown);
  }
  // Only the top and left inner edges are read; the mirror and flip checks in
  // MirrorPairsAreExactMirrors carry the result over to the right and bottom ones.
  for (int x = 2; x < 16; ++x) {
    EXPECT_EQ(power.at(x, 1), yellow) << x;
  }
  for (int y = 2; y < 14; ++y) {
    EXPECT_EQ(power.at(1, y), yellow) << y;
  }
  EXPECT_EQ(power.at(8, 7), (Rgb{224, 224, 224})) << "pale grey centre";

  const Picture& life = pictures().get(PictureId::picGarvLife);
  for (int x = 0; x < life.width; ++x) {
    EXPECT_EQ(life.at(x, 0), (Rgb{32, 32, 32}));
    EXPECT_EQ(life.at(x, 15), (Rgb{32, 32, 32}));
  }
  EXPECT_EQ(life.at(0, 1), (Rgb{224, 224, 224}));
}

// Objects that hold the same picture show identical pixels: they hold it by id.
TEST(StoredPictures, HoldersShareTheirPictures) {
  const Form1 form;
  EXPECT_EQ(form.U().Picture, form.imgPlayR(3).Picture);
  EXPECT_EQ(form.element("imgLifeIcn", kNoIndex)->Picture, form.imgPlayR(4).Picture);
  for (int i = 0; i < 6; ++i) {
    // Index 1 is the exception in both directions: there the imgGarvR and imgGarvL elements must
    // hold a different picture from the player's image of the same index.
    const bool same = i != 1;
    EXPECT_EQ(form.element("imgGarvR", i)->Picture == form.imgPlayR(i).Picture, same) << i;
    EXPECT_EQ(form.element("imgGarvL", i)->Picture == form.imgPlayL(i).Picture, same) << i;
    // These casts fix the enum order, right-facing ids at 0 to 5 and left-facing at 6 to 11, so an
    // id inserted among them breaks this test and the distance of six used above.
    EXPECT_EQ(form.imgPlayR(i).Picture, static_cast<PictureId>(i));
    EXPECT_EQ(form.imgPlayL(i).Picture, static_cast<PictureId>(6 + i));
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(form.element("Pwrup", i)->Picture, PictureId::picPowerUp);
  }
  EXPECT_EQ(form.element("imgShield", kNoIndex)->Picture, PictureId::picPowerUp);
}

}  // namespace
}  // namespace zv

// The editable text form of the pictures: one pixel map per picture with a palette legend.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pictures/pictures.h"

namespace zv::art {

// A parsed art file: "picture ID W H", a "legend" of "C RRGGBB name" lines up to "end", then
// H rows of W legend characters. Comment lines ('#') may come before "picture".
struct ArtSource {
  std::string id;
  Picture picture;
};

// Parses one art file's text; on failure returns nullopt and sets `error` ("line N: ...").
std::optional<ArtSource> parseArt(const std::string& text, std::string& error);

// Pictures that have no art file of their own: each is the mirror of its partner.
struct MirrorPair {
  PictureId mirror;
  PictureId source;
};
inline constexpr std::array<MirrorPair, 8> kMirrorPairs{{
    {PictureId::picL0, PictureId::picR0},
    {PictureId::picL1, PictureId::picR1},
    {PictureId::picL2, PictureId::picR2},
    {PictureId::picL3, PictureId::picR3},
    {PictureId::picL4, PictureId::picR4},
    {PictureId::picL5, PictureId::picR5},
    {PictureId::picGarvL1, PictureId::picGarvR1},
    {PictureId::picSpare2, PictureId::picSpare1},
}};

// Reads every art file in `dir` and makes all 18 pictures in PictureId order, mirroring the
// left-facing ones. Throws std::runtime_error naming the file and line of any problem.
std::array<Picture, kPictureCount> buildPictures(const std::filesystem::path& dir);

}  // namespace zv::art

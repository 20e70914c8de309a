// Parsing art files and building the full picture set from them.
#include "art_source.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace zv::art {
namespace {

// Takes exactly six lower-case digits, so "FF0000" fails. The characters are checked before
// std::stoul runs, because it would also accept a leading sign, a space or "0x", and throws when
// it finds no digits. "1a2b3c" gives 0x1A, 0x2B and 0x3C, each cast keeping the low byte of the
// shifted value.
bool parseHexColour(const std::string& hex, Rgb& out) {
  if (hex.size() != 6) return false;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  const unsigned long v = std::stoul(hex, nullptr, 16);
  out = Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
  return true;
}

}  // namespace

std::optional<ArtSource> parseArt(const std::string& text, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(lineNo) + ": " + what;
    return std::nullopt;
  };
  ArtSource art;
  enum class Stage { Header, Legend, Rows } stage = Stage::Header;
  std::map<char, Rgb> legend;
  int rows = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (stage == Stage::Header) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string keyword;
      int w = 0;
      int h = 0;
      if (!(words >> keyword >> art.id >> w >> h) || keyword != "picture")
        return fail("expected 'picture ID W H'");
      // Must precede the reserve below, where a negative size would turn into a huge one.
      if (w <= 0 || h <= 0 || w > 256 || h > 256) return fail("size out of range");
      art.picture.width = w;
      art.picture.height = h;
      art.picture.pixels.reserve(static_cast<std::size_t>(w) * h);
      // The comma counts the line only after getline has delivered it; if the text ends here, the
      // error names the "picture" line.
      if (!std::getline(in, line) || (++lineNo, line != "legend")) return fail("expected 'legend'");
      stage = Stage::Legend;
    } else if (stage == Stage::Legend) {
      if (line == "end") {
        stage = Stage::Rows;
        continue;
      }
      Rgb colour;
      // The shortest entry has eight characters, as in "R ff0000". The length test comes first
      // because the others index into the line; text after the colour is not checked.
      if (line.size() < 8 || line[0] == ' ' || line[1] != ' ' ||
          !parseHexColour(line.substr(2, 6), colour))
        return fail("expected 'C RRGGBB name'");
      if (!legend.emplace(line[0], colour).second) return fail("colour key used twice");
    } else {
      // Each line after "end" counts as a row, so even an empty one below the last row is an
      // error.
      if (rows == art.picture.height) return fail("more rows than the height");
      if (static_cast<int>(line.size()) != art.picture.width)
        return fail("row length differs from the width");
      for (char c : line) {
        const auto it = legend.find(c);
        if (it == legend.end())
          return fail(std::string("character '") + c + "' is not in the legend");
        art.picture.pixels.push_back(it->second);
      }
      ++rows;
    }
  }
  if (stage != Stage::Rows) return fail("incomplete file");
  if (rows != art.picture.height) return fail("fewer rows than the height");
  return art;
}

std::array<Picture, kPictureCount> buildPictures(const std::filesystem::path& dir) {
  std::array<Picture, kPictureCount> out;
  for (const PictureInfo& info : kPictureInfo) {
    bool isMirror = false;
    for (const MirrorPair& pair : kMirrorPairs) isMirror |= pair.mirror == info.id;
    if (isMirror) continue;
    const std::filesystem::path file = dir / (std::string(info.name) + ".txt");
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const auto art = parseArt(text.str(), error);
    if (!art) throw std::runtime_error(file.string() + ": " + error);
    if (art->id != info.name) throw std::runtime_error(file.string() + ": names " + art->id);
    if (art->picture.width != info.width || art->picture.height != info.height)
      throw std::runtime_error(file.string() + ": size differs from the catalogue");
    out[static_cast<std::size_t>(info.id)] = art->picture;
  }
  // A second pass, because each source must be loaded before it is mirrored. No source in
  // kMirrorPairs is itself a mirror, so the order of the pairs does not matter.
  for (const MirrorPair& pair : kMirrorPairs)
    out[static_cast<std::size_t>(pair.mirror)] =
        mirrored(out[static_cast<std::size_t>(pair.source)]);
  return out;
}

}  // namespace zv::art

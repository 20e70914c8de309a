// zozu-art: writes the asset BMPs from the art files, checks them, and makes PNG pictures
// (contact sheet, icons, BMP conversions) for the build and the documentation.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "art_source.h"
#include "draw/framebuffer.h"
#include "draw/icon.h"
#include "draw/render.h"
#include "ico_write.h"
#include "pictures/bmp.h"
#include "png_write.h"

namespace fs = std::filesystem;
using namespace zv;

namespace {

// Loads the whole file in binary mode, so no line-ending translation alters the bytes that
// checkAssets compares. A file that cannot be opened throws, while an empty one gives an empty
// vector.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint32_t> toArgb(const Framebuffer& fb) {
  std::vector<std::uint32_t> out;
  out.reserve(fb.pixels().size());
  // A Framebuffer pixel has no alpha, so the top byte is set to 0xFF (opaque): the grey {160, 160,
  // 160} becomes 0xFFA0A0A0.
  for (Rgb p : fb.pixels()) out.push_back(0xFF000000u | p.r << 16 | p.g << 8 | p.b);
  return out;
}

void savePng(const Framebuffer& fb, const std::string& path) {
  if (!png::writeFile(path, png::encodeRgba(fb.width(), fb.height(), toArgb(fb))))
    throw std::runtime_error("cannot write " + path);
}

int writeAssets(const fs::path& artDir, const fs::path& assetDir) {
  const auto pictures = art::buildPictures(artDir);
  for (const PictureInfo& info : kPictureInfo) {
    const auto bytes = encodeBmp(pictures[static_cast<std::size_t>(info.id)]);
    std::ofstream out(assetDir / (std::string(info.name) + ".bmp"),
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, because writing to a stream that did not open leaves it in
    // a failed state. The throw ends the loop, and BMPs written before it stay on disk.
    if (!out) throw std::runtime_error("cannot write into " + assetDir.string());
  }
  return 0;
}

int checkAssets(const fs::path& artDir, const fs::path& assetDir) {
  const auto pictures = art::buildPictures(artDir);
  int differing = 0;
  for (const PictureInfo& info : kPictureInfo) {
    const fs::path file = assetDir / (std::string(info.name) + ".bmp");
    // Compares encoded files, not pixels: a BMP with the same picture but a different header or
    // layout counts as differing. A missing file throws from readBytes and ends the check at once.
    if (readBytes(file) != encodeBmp(pictures[static_cast<std::size_t>(info.id)])) {
      std::cerr << file.string() << " differs from its art source; run zozu-art write\n";
      // Counting instead of returning here lets one run name every differing file.
      ++differing;
    }
  }
  return differing == 0 ? 0 : 1;
}

// All 18 pictures enlarged on a grey field, six to a row, each named underneath.
int contactSheet(const fs::path& assetDir, const std::string& outPath, int scale) {
  std::array<std::span<const std::uint8_t>, kPictureCount> spans;
  std::array<std::vector<std::uint8_t>, kPictureCount> files;
  for (const PictureInfo& info : kPictureInfo) {
    files[static_cast<std::size_t>(info.id)] =
        readBytes(assetDir / (std::string(info.name) + ".bmp"));
    // The span only views the vector's buffer, so it is taken after the assignment above has put
    // the final buffer in place. `files` lives to the end of the function, which keeps the views
    // valid while the catalogue is used.
    spans[static_cast<std::size_t>(info.id)] = files[static_cast<std::size_t>(info.id)];
  }
  const PictureCatalogue catalogue = PictureCatalogue::fromFiles(spans);
  constexpr int kColumns = 6;
  // A cell has room for a 40 x 46 picture, an 8 pixel margin and the caption. At scale 6 it is 256
  // x 306, which makes the sheet 1536 x 918.
  const int cellW = 40 * scale + 16;
  const int cellH = 46 * scale + 30;
  // Three rows of six hold exactly 18 pictures; a larger catalogue needs more rows here, as the
  // pixel loop below writes without clipping.
  Framebuffer sheet(kColumns * cellW, 3 * cellH);
  for (int y = 0; y < sheet.height(); ++y)
    std::fill(sheet.row(y), sheet.row(y) + sheet.width(), Rgb{160, 160, 160});
  for (const PictureInfo& info : kPictureInfo) {
    const int i = static_cast<int>(info.id);
    // The id gives the place: id 7 is column 1, row 1, so at scale 6 its picture starts at (264,
    // 314).
    const int cx = (i % kColumns) * cellW + 8;
    const int cy = (i / kColumns) * cellH + 8;
    const Picture& pic = catalogue.get(info.id);
    for (int y = 0; y < pic.height * scale; ++y)
      for (int x = 0; x < pic.width * scale; ++x)
        sheet.row(cy + y)[cx + x] = pic.at(x / scale, y / scale);
    const std::string caption = std::string(info.name) + "  " + std::to_string(pic.width) + "x" +
                                std::to_string(pic.height);
    // The caption's y uses the full cell height of 46, not the picture's own height, so captions
    // in a row line up.
    drawText(sheet, labelFont(), caption, cx, cy + 46 * scale + 14, kBlack, sheet.bounds());
  }
  savePng(sheet, outPath);
  return 0;
}

int iconPng(int size, const std::string& outPath) {
  // These pixels already carry alpha, so they go straight to the encoder; savePng would need a
  // Framebuffer and make them all opaque.
  const auto icon = programIcon(size);
  if (!png::writeFile(outPath, png::encodeRgba(size, size, icon)))
    throw std::runtime_error("cannot write " + outPath);
  return 0;
}

// The sizes of the Windows icon: the title bar's (16 at 100 % to 32 at 200 %) and the taskbar's
// and Alt+Tab's (32 to 64), so that Windows picks a drawing at each scale instead of stretching
// one.
constexpr int kIcoSizes[] = {16, 20, 24, 32, 40, 48, 64};

// The Windows program icon: a drawing at each size in one .ico, as the exe's resource holds it.
int iconIco(const std::string& outPath) {
  std::vector<std::vector<std::uint32_t>> drawings;
  std::vector<ico::IconImage> images;
  for (int size : kIcoSizes) drawings.push_back(programIcon(size));
  // Each IconImage only views its drawing, so `drawings` is filled first and must outlive the
  // encode call. Both lists share the order of kIcoSizes, and encode throws if a size does not
  // match its pixel count.
  for (std::size_t i = 0; i < drawings.size(); ++i) images.push_back({kIcoSizes[i], drawings[i]});
  const auto bytes = ico::encode(images);
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + outPath);
  return 0;
}

// A BMP (a replay shot) as a PNG, optionally enlarged by a whole factor.
int bmpToPng(const fs::path& in, const std::string& outPath, int scale) {
  const auto bytes = readBytes(in);
  const BmpDecodeResult bmp = decodeBmp(bytes);
  if (!bmp.ok) throw std::runtime_error(in.string() + ": " + bmp.error);
  Framebuffer fb(bmp.picture.width * scale, bmp.picture.height * scale);
  // Integer division repeats each source pixel as a scale x scale block: at scale 3, columns 0 to
  // 2 read source column 0 and columns 3 to 5 read column 1.
  for (int y = 0; y < fb.height(); ++y)
    for (int x = 0; x < fb.width(); ++x) fb.row(y)[x] = bmp.picture.at(x / scale, y / scale);
  savePng(fb, outPath);
  return 0;
}

// A bad argument value: reported like a usage error.
struct BadArgument : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `text` as a whole number from lo to hi; a scale of 0 would divide by zero further on.
int wholeNumber(const char* text, const char* what, int lo, int hi) {
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  // from_chars stops at the first character that does not fit, so "6x" parses as 6 but fails the
  // `ptr != end` test. Empty text and values too large for an int are reported through `ec`.
  if (ec != std::errc() || ptr != end || ptr == text || value < lo || value > hi)
    throw BadArgument(std::string(what) + " must be a whole number from " + std::to_string(lo) +
                      " to " + std::to_string(hi) + ", not '" + text + "'");
  return value;
}

// At this limit the contact sheet is 3936 x 2298 pixels.
constexpr int kMaxScale = 16;

int usage() {
  std::cerr << "usage: zozu-art write ARTDIR ASSETDIR   write the BMPs from the art files\n"
               "       zozu-art check ARTDIR ASSETDIR   fail if a BMP differs from its art\n"
               "       zozu-art sheet ASSETDIR OUT.png [SCALE]\n"
               "       zozu-art icon SIZE OUT.png\n"
               "       zozu-art ico OUT.ico              the Windows icon, 16 to 64 px\n"
               "       zozu-art png IN.bmp OUT.png [SCALE]\n";
  return 2;
}

}  // namespace

// Exit codes: 0 for success, 1 for a failed operation or differing assets, 2 for wrong usage.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  try {
    if (cmd == "write" && argc == 4) return writeAssets(argv[2], argv[3]);
    if (cmd == "check" && argc == 4) return checkAssets(argv[2], argv[3]);
    if (cmd == "sheet" && (argc == 4 || argc == 5))
      return contactSheet(argv[2], argv[3],
                          argc == 5 ? wholeNumber(argv[4], "SCALE", 1, kMaxScale) : 6);
    // The number is parsed before iconPng is entered, so a bad SIZE leaves the output file
    // untouched.
    if (cmd == "icon" && argc == 4) return iconPng(wholeNumber(argv[2], "SIZE", 1, 512), argv[3]);
    if (cmd == "ico" && argc == 3) return iconIco(argv[2]);
    if (cmd == "png" && (argc == 4 || argc == 5))
      return bmpToPng(argv[2], argv[3],
                      argc == 5 ? wholeNumber(argv[4], "SCALE", 1, kMaxScale) : 1);
  } catch (const BadArgument& e) {
    // BadArgument derives from std::runtime_error, so its handler must come before the general
    // one, or a bad value would exit with 1.
    std::cerr << "zozu-art: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zozu-art: " << e.what() << "\n";
    return 1;
  }
  // Reached by an unknown command or a known one with the wrong number of arguments, since each
  // test above checks both.
  return usage();
}

// Parsing and running replay scripts against the same Form1 and renderer the game uses.
#include "replay/replay.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "game/ticks.h"
#include "pictures/bmp.h"
#include "text/typed_text.h"

namespace zv {
namespace {

constexpr std::uint64_t kMaxTickCount = 100'000'000;
constexpr std::uint64_t kMaxKeyCode = 65535;

// A whole decimal number of at most `limit`; nullopt for anything else (signs, spaces, junk).
std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t limit) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

std::string writeShot(const Form1& form, const Renderer& renderer, const std::string& path) {
  Framebuffer fb(Form1::ClientWidth, Form1::ClientHeight);
  renderer.drawAll(form, fb);
  const std::vector<std::uint8_t> bytes = encodeBmp(fb.width(), fb.height(), fb.pixels());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file)
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  if (file) file.close();
  if (!file) return "cannot write " + path + ": " + std::strerror(errno);
  return {};
}

}  // namespace

std::string stateJson(const Form1& form) {
  const SceneObject& u = form.U();
  const SceneObject& ring = form.shpWarp();
  std::string s;
  s.reserve(200);
  s += "{\"tag\":\"" + u.Tag + "\",\"picture\":\"";
  s += pictureInfo(u.Picture).name;
  s += "\",\"left\":" + std::to_string(u.Left) + ",\"top\":" + std::to_string(u.Top) +
       ",\"width\":" + std::to_string(u.width) + ",\"height\":" + std::to_string(u.height) +
       ",\"xSpeed\":" + std::to_string(form.xSpeed) + ",\"ySpeed\":" + std::to_string(form.ySpeed) +
       ",\"canJump\":" + (form.CanJump() ? "true" : "false") +
       ",\"ring\":{\"visible\":" + (ring.Visible ? "true" : "false") +
       ",\"left\":" + std::to_string(ring.Left) + ",\"top\":" + std::to_string(ring.Top) + "}}";
  return s;
}

int runReplay(std::istream& script, std::ostream& out, std::ostream& err,
              const Renderer& renderer) {
  Form1 form;
  std::string line;
  std::uint64_t lineNo = 0;
  auto bad = [&](const std::string& what) {
    out.flush();
    err << "zozu-replay: line " << lineNo << ": " << what << "\n";
    return 2;
  };
  while (std::getline(script, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // tolerate CRLF scripts
    if (line.empty() || line.front() == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string_view command = std::string_view(line).substr(0, space);
    const bool hasArg = space != std::string::npos;
    const std::string_view arg =
        hasArg ? std::string_view(line).substr(space + 1) : std::string_view();

    if (command == "type") {
      if (!hasArg) return bad("type needs a space and the text to type");
      if (!forEachTypedKey(arg, [&](std::uint16_t code) { form.OnKeyPress(code); }))
        return bad("type text is not valid UTF-8");
    } else if (command == "key") {
      if (!hasArg) return bad("key needs a code from 0 to 65535");
      const auto code = parseNumber(arg, kMaxKeyCode);
      if (!code)
        return bad("key code must be a whole number from 0 to 65535, not '" + std::string(arg) +
                   "'");
      form.OnKeyPress(static_cast<std::uint16_t>(*code));
    } else if (command == "tick") {
      std::uint64_t count = 1;
      if (hasArg) {
        const auto n = parseNumber(arg, kMaxTickCount);
        if (!n)
          return bad("tick count must be a whole number from 0 to 100000000, not '" +
                     std::string(arg) + "'");
        count = *n;
      }
      runTicks(form, count);
    } else if (command == "state") {
      if (hasArg) return bad("state takes no argument");
      out << stateJson(form) << '\n';
    } else if (command == "shot") {
      if (!hasArg || arg.empty()) return bad("shot needs a file name");
      const std::string problem = writeShot(form, renderer, std::string(arg));
      if (!problem.empty()) return bad(problem);
    } else {
      return bad("unknown command '" + std::string(command) + "'");
    }
  }
  out.flush();
  return 0;
}

}  // namespace zv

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
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

}  // namespace

std::string quotedForError(std::string_view text, std::size_t limit) {
  std::string out = "'";
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = decodeUtf8At(text, i);
    // A malformed byte is a unit of its own; a whole sequence is quoted or none of it.
    const std::size_t length = c.length == 0 ? 1 : c.length;
    if (i + length > limit) break;
    const bool control = c.length == 0 || c.code < 0x20 || (c.code >= 0x7F && c.code <= 0x9F);
    if (control) {
      constexpr char kHex[] = "0123456789abcdef";
      for (std::size_t k = i; k < i + length; ++k) {
        const auto byte = static_cast<unsigned char>(text[k]);
        out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
      }
    } else if (c.code == '\\') {
      out.append("\\\\");
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  out.append(1, '\'');
  if (i < text.size()) out.append("...");
  return out;
}

std::string writeShotFile(const std::string& file, const Framebuffer& frame) {
  const std::vector<std::uint8_t> bytes = encodeBmp(frame.width(), frame.height(), frame.pixels());
  errno = 0;
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  if (stream)
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
  if (stream) stream.close();
  if (!stream) return errno != 0 ? std::strerror(errno) : "write failed";
  return {};
}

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

ReplayExit runReplay(std::istream& script, std::ostream& out, std::ostream& err,
                     const Renderer& renderer, const ShotWriter& shots, Answers answers) {
  Form1 form;
  std::string line;
  std::uint64_t lineNo = 0;
  // Output errors are checked after every state line and at the end: a state line lost to a
  // full disk or a closed stdout must not look like a clean run.
  auto outputFailed = [&] {
    const int writeErrno = errno;
    err << "zozu-replay: cannot write the output"
        << (writeErrno != 0 ? std::string(": ") + std::strerror(writeErrno) : std::string())
        << "\n";
    return ReplayExit::Failed;
  };
  // Flushes `out`; false if it failed, now or earlier (errno then tells why).
  auto flushed = [&] {
    if (out.good()) {
      errno = 0;
      out.flush();
    }
    return out.good();
  };
  auto bad = [&](const std::string& what) {
    if (!flushed()) return outputFailed();
    err << "zozu-replay: line " << lineNo << ": " << what << "\n";
    return ReplayExit::BadInput;
  };
  for (;;) {
    errno = 0;
    if (!std::getline(script, line)) break;
    if (!out) return outputFailed();  // a stream tied to `out` flushed it before reading
    ++lineNo;
    if (lineNo == 1 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a CR LF line end
    // A CR of a file with CR-only line ends: refused before the comment and blank-line checks,
    // so that such a script cannot pass as one comment that does nothing.
    if (line.find('\r') != std::string::npos)
      return bad(
          "a carriage return inside the line: lines end with LF or CR LF, not with CR alone");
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
        return bad("key code must be a whole number from 0 to 65535, not " + quotedForError(arg));
      form.OnKeyPress(static_cast<std::uint16_t>(*code));
    } else if (command == "tick") {
      std::uint64_t count = 1;
      if (hasArg) {
        const auto n = parseNumber(arg, kMaxTickCount);
        if (!n)
          return bad("tick count must be a whole number from 0 to 100000000, not " +
                     quotedForError(arg));
        count = *n;
      }
      runTicks(form, count);
    } else if (command == "state") {
      if (hasArg) return bad("state takes no argument");
      errno = 0;
      if (!(out << stateJson(form) << '\n')) return outputFailed();
      if (answers == Answers::EachLine && !flushed()) return outputFailed();
    } else if (command == "shot") {
      if (!hasArg || arg.empty()) return bad("shot needs a file name");
      // The system's calls end a name at a NUL: the file would get another name than asked for.
      if (arg.find('\0') != std::string_view::npos)
        return bad("a file name cannot hold a NUL byte: " + quotedForError(arg));
      Framebuffer frame(Form1::ClientWidth, Form1::ClientHeight);
      renderer.drawAll(form, frame);
      const std::string file(arg);
      const std::string problem = shots(file, frame);
      if (!problem.empty()) return bad("cannot write " + quotedForError(file) + ": " + problem);
    } else {
      return bad("unknown command " + quotedForError(command));
    }
  }
  if (script.bad()) {
    const int readErrno = errno;
    if (!flushed()) return outputFailed();
    err << "zozu-replay: cannot read the script after line " << lineNo
        << (readErrno != 0 ? std::string(": ") + std::strerror(readErrno) : std::string()) << "\n";
    return ReplayExit::BadInput;
  }
  if (!flushed()) return outputFailed();
  return ReplayExit::Done;
}

}  // namespace zv

// libFuzzer target: replay scripts, the outside input zozu-replay reads from files.
//
// Input: the bytes of a script, as zozu-replay would read them. Every line kind can appear
// ("type", "key", "tick", "state", "shot", comments, blank lines, a byte-order mark, CRLF ends)
// and so can every error (a lone CR, a NUL in a file name and control characters among them).
// Shots go to an in-memory writer that never touches the disk; a file name starting with '!'
// makes the writer fail, so that error is reached too (a name holding a NUL byte is refused
// before any writer sees it).
//
// Invariants, checked for every input:
// - runReplay never crashes (the sanitizers abort on any memory or undefined-behaviour fault);
// - a model of the script language, written here on its own, predicts the outcome: which line
//   fails (if any) and the key/tick stream of the lines before it;
// - that stream fed to Form1 directly gives the states the "state" lines printed and the frames
//   the "shot" lines rendered, line for line;
// - an error is one line that names the failing line and stays short, however long the line;
//   it is valid UTF-8 and holds no control character (C0, DEL, C1) but its final newline, so a
//   script cannot drive the terminal the error is shown on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "draw/framebuffer.h"
#include "draw/render.h"
#include "game/form1.h"
#include "pictures/pictures.h"
#include "replay/replay.h"
#include "text/typed_text.h"

namespace {

using namespace zv;

// Single ticks the model runs for "tick N": from rest nothing changes any more, and |xSpeed|
// <= 21 and |ySpeed| <= 8 reach rest within 22 ticks.
constexpr std::uint64_t kTicksToRest = 64;
// The longest error line: the fixed text plus a quoted prefix of the line (40 bytes, each at
// most 4 when escaped), never the line.
constexpr std::size_t kMaxErrorLine = 300;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz_replay: %s\n", what);
  if (!detail.empty())
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(std::min<std::size_t>(detail.size(), 400)),
                 detail.data());
  std::abort();
}
void require(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// A whole decimal number of at most 12 digits and at most `limit`, as the language defines it.
std::optional<std::uint64_t> number(std::string_view text, std::uint64_t limit) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v <= limit ? std::optional(v) : std::nullopt;
}

// What one line asks for, as the model reads it.
struct Step {
  enum Kind { Keys, Ticks, State, Shot, Error } kind;
  std::vector<std::uint16_t> keys;  // Keys
  std::uint64_t ticks = 0;          // Ticks
  std::string file;                 // Shot
};

Step modelLine(std::string_view line) {
  const std::size_t space = line.find(' ');
  const std::string_view command = line.substr(0, space);
  const bool hasArg = space != std::string_view::npos;
  const std::string_view arg = hasArg ? line.substr(space + 1) : std::string_view();
  Step step{Step::Error, {}, 0, {}};
  if (command == "type") {
    if (hasArg && forEachTypedKey(arg, [&](std::uint16_t k) { step.keys.push_back(k); }))
      step.kind = Step::Keys;
  } else if (command == "key") {
    if (const auto code = hasArg ? number(arg, 65535) : std::nullopt) {
      step.kind = Step::Keys;
      step.keys = {static_cast<std::uint16_t>(*code)};
    }
  } else if (command == "tick") {
    const auto n = hasArg ? number(arg, 100'000'000) : std::optional<std::uint64_t>(1);
    if (n) {
      step.kind = Step::Ticks;
      step.ticks = *n;
    }
  } else if (command == "state") {
    if (!hasArg) step.kind = Step::State;
  } else if (command == "shot") {
    if (!arg.empty()) {
      const bool refused = arg.front() == '!' || arg.find('\0') != std::string_view::npos;
      step.kind = refused ? Step::Error : Step::Shot;
      step.file = std::string(arg);
    }
  }
  return step;
}

// True if `text` is valid UTF-8 without a control character: what a terminal shows as text.
bool printable(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decodeUtf8At(text, i);
    if (c.length == 0 || c.code < 0x20 || (c.code >= 0x7F && c.code <= 0x9F)) return false;
    i += c.length;
  }
  return true;
}

struct Taken {
  std::string file;
  std::vector<Rgb> pixels;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PictureCatalogue pictures = PictureCatalogue::fromEmbeddedFiles();
  static const Renderer renderer(pictures);
  static Framebuffer expectedFrame(Form1::ClientWidth, Form1::ClientHeight);
  static std::vector<Taken> taken;
  taken.clear();

  const std::string script(reinterpret_cast<const char*>(data), size);
  std::istringstream in(script);
  std::ostringstream out, err;
  const ReplayExit code = runReplay(
      in, out, err, renderer, [](const std::string& file, const Framebuffer& frame) -> std::string {
        if (!file.empty() && file.front() == '!') return "refused by the fuzzer";
        taken.push_back({file, frame.pixels()});
        return {};
      });

  // The model: split into lines as getline does, run each on a Form1 of its own.
  Form1 form;
  std::istringstream lines(script);
  std::istringstream printed(out.str());
  std::string line, state;
  std::uint64_t lineNo = 0, failedAt = 0;
  std::size_t shots = 0;
  while (std::getline(lines, line)) {
    ++lineNo;
    std::string_view text(line);
    if (lineNo == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find('\r') != std::string_view::npos) {  // a lone CR ends no line: refused
      failedAt = lineNo;
      break;
    }
    if (text.empty() || text.front() == '#') continue;
    const Step step = modelLine(text);
    if (step.kind == Step::Error) {
      failedAt = lineNo;
      break;
    }
    switch (step.kind) {
      case Step::Keys:
        for (std::uint16_t k : step.keys) form.OnKeyPress(k);
        break;
      case Step::Ticks:
        for (std::uint64_t i = 0; i < std::min(step.ticks, kTicksToRest); ++i) form.OnTick();
        break;
      case Step::State:
        require(static_cast<bool>(std::getline(printed, state)), "a state line is missing");
        require(state == stateJson(form), "a state line differs from Form1 fed directly", state);
        break;
      case Step::Shot: {
        require(shots < taken.size(), "a shot is missing");
        require(taken[shots].file == step.file, "a shot went to another file name");
        renderer.drawAll(form, expectedFrame);
        require(taken[shots].pixels == expectedFrame.pixels(),
                "a shot differs from the render of Form1 fed directly");
        ++shots;
        break;
      }
      case Step::Error:
        break;
    }
  }
  require(!std::getline(printed, state), "more state lines than the script asks for", state);
  require(shots == taken.size(), "more shots than the script asks for");

  const std::string said = err.str();
  if (failedAt == 0) {
    require(code == ReplayExit::Done, "an accepted script did not exit 0", said);
    require(said.empty(), "an accepted script wrote an error", said);
  } else {
    require(code == ReplayExit::BadInput, "a bad line did not give exit 2", said);
    const std::string prefix = "zozu-replay: line " + std::to_string(failedAt) + ": ";
    require(said.rfind(prefix, 0) == 0, "the error does not name the failing line", said);
    require(std::count(said.begin(), said.end(), '\n') == 1 && said.back() == '\n',
            "the error is not one line", said);
    require(said.size() <= kMaxErrorLine, "the error line is not cut short", said);
    require(printable(std::string_view(said).substr(0, said.size() - 1)),
            "the error line holds a control character or bytes that are not UTF-8", said);
  }
  return 0;
}

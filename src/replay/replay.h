// The replay driver: runs a script of key presses, ticks, state reports and screenshots.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "draw/framebuffer.h"
#include "draw/render.h"
#include "game/form1.h"

namespace zv {

// zozu-replay's exit status, which runReplay returns. The one list of the codes: the manual
// page's EXIT STATUS (packaging/linux/zozu-replay.6.in) and docs/replay.md give each the same
// meaning (the zv_manual_pages test compares the two).
enum class ReplayExit : int {
  Done = 0,      // every line of the script ran and all output was written
  Failed = 1,    // the output could not be written (a full disk, a closed standard output), or
                 // the program failed of itself (no memory, the built-in pictures not decoding)
  BadInput = 2,  // a usage error, a script that cannot be opened or read (a directory, say), or
                 // a bad line (nothing after it runs)
};

// How many bytes of a refused line an error quotes at most.
constexpr std::size_t kQuotedBytes = 40;

// `text` in single quotes for an error line, safe to print on a terminal: control characters
// (C0, DEL, C1) and bytes that are not UTF-8 are written as escapes ("\x1b", "\xc2\x9b"), a
// backslash as "\\". At most the first `limit` bytes of `text` are quoted, "..." marking a cut,
// which never splits a UTF-8 sequence: a line can be as long as the memory allows, its error line
// cannot.
std::string quotedForError(std::string_view text, std::size_t limit = kQuotedBytes);

// Stores the rendered client area for a "shot FILE" line; returns "" or why it could not.
using ShotWriter = std::function<std::string(const std::string& file, const Framebuffer& frame)>;

// The writer zozu-replay uses: the frame as a 24-bit BMP file at `file`.
std::string writeShotFile(const std::string& file, const Framebuffer& frame);

// When runReplay's state lines reach the destination of `out`.
enum class Answers : bool {
  Buffered,  // as `out`'s buffer fills and at the end: the fastest, for a script read from a file
  EachLine,  // each flushed as it is written: for a script that a driver writes line by line and
             // that waits for each answer before it writes on (a pipe, a FIFO, a terminal)
};

// Runs `script` line by line on a fresh Form1: "type TEXT", "key CODE", "tick [N]", "state",
// "shot FILE"; blank lines and lines starting with '#' are skipped, and so is a UTF-8
// byte-order mark at the very start. State lines go to `out` as `answers` says, shots to
// `shots`.
// On the first bad line writes "zozu-replay: line N: <what is wrong>" to `err` (quoting at
// most a short prefix of the line) and returns BadInput without running the rest; a script
// that cannot be read also gives BadInput. If `out` fails, says so on `err` and returns Failed.
// Returns Done after the last line.
ReplayExit runReplay(std::istream& script, std::ostream& out, std::ostream& err,
                     const Renderer& renderer, const ShotWriter& shots = writeShotFile,
                     Answers answers = Answers::Buffered);

// The one-line JSON report of the character's state that the "state" command prints.
std::string stateJson(const Form1& form);

}  // namespace zv

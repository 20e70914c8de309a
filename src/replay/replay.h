// The replay driver: runs a script of key presses, ticks, state reports and screenshots.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "draw/framebuffer.h"
#include "draw/render.h"
#include "game/form1.h"

namespace zv {

// What runReplay returns.
enum ReplayExit : int {
  kReplayDone = 0,         // every line ran and every state line was written
  kReplayOutputFailed = 1, // a state line could not be written or flushed (disk full, stdout closed)
  kReplayBadScript = 2,    // a bad line, or the script could not be read (a directory, say)
};

// Stores the rendered client area for a "shot FILE" line; returns "" or why it could not.
using ShotWriter = std::function<std::string(const std::string& file, const Framebuffer& frame)>;

// The writer zozu-replay uses: the frame as a 24-bit BMP file at `file`.
std::string writeShotFile(const std::string& file, const Framebuffer& frame);

// Runs `script` line by line on a fresh Form1: "type TEXT", "key CODE", "tick [N]", "state",
// "shot FILE"; blank lines and lines starting with '#' are skipped, and so is a UTF-8
// byte-order mark at the very start. State lines go to `out`, shots to `shots`.
// On the first bad line writes "zozu-replay: line N: <what is wrong>" to `err` (quoting at
// most a short prefix of the line) and returns kReplayBadScript without running the rest;
// a script that cannot be read also gives kReplayBadScript. If `out` fails, says so on `err`
// and returns kReplayOutputFailed. Returns kReplayDone after the last line.
int runReplay(std::istream& script, std::ostream& out, std::ostream& err, const Renderer& renderer,
              const ShotWriter& shots = writeShotFile);

// The one-line JSON report of the character's state that the "state" command prints.
std::string stateJson(const Form1& form);

}  // namespace zv

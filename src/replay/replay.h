// The replay driver: runs a script of key presses, ticks, state reports and screenshots.
#pragma once

#include <iosfwd>

#include "draw/render.h"
#include "game/form1.h"

namespace zv {

// Runs `script` line by line on a fresh Form1: "type TEXT", "key CODE", "tick [N]", "state",
// "shot FILE"; blank lines and lines starting with '#' are skipped. State lines go to `out`.
// On the first bad line writes "zozu-replay: line N: <what is wrong>" to `err` and returns 2
// without running the rest; returns 0 after the last line.
int runReplay(std::istream& script, std::ostream& out, std::ostream& err, const Renderer& renderer);

// The one-line JSON report of the character's state that the "state" command prints.
std::string stateJson(const Form1& form);

}  // namespace zv

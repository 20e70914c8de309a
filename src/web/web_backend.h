// The browser backend: the game on a web page, built with emscripten.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zv::web {

// Shows the game on the page (the canvas, the caption, the keys, the tick) and returns at once;
// from then on the page's event loop calls `host`, one event at a time, for as long as the page
// is open. `host` must live as long as the page.
void runPage(const platform::WindowConfig& config, platform::Host& host);

// Says on the page (and in the console) why the game cannot go on.
void reportError(const std::string& message);

}  // namespace zv::web

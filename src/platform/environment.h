// The game's one way of reading an environment variable, for every backend and main.
#pragma once

#include <cstdlib>

namespace zv::platform {

// The value of the environment variable `name`, or nullptr when it is unset or empty: an empty
// value means the same as none wherever the game reads one (DISPLAY, WAYLAND_DISPLAY, the
// locale). Read when it is needed, never kept.
inline const char* environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? value : nullptr;
}

}  // namespace zv::platform

// What the Wayland backend's listeners pass on to its loop, and the one place they pass it to:
// every listener (globals.cpp, toplevel.cpp, seat.cpp) hands what matters to the game to an
// EventSink, which the loop is (Client::handle, wayland/loop.cpp).
#pragma once

#include <cstdint>

namespace zv::wayland {

struct Event {
  enum Kind {
    kKeyDown,
    kKeyUp,
    kKeyRepeat,  // made by the loop itself when a held key's repeat is due
    kKeyboardLeft,
    kConfigure,
    kClose,
    kScaleChanged,     // the surface's outputs, their scales or the preferred buffer scale
    kFractionalScale,  // wp_fractional_scale_v1.preferred_scale
    kCommitWanted,     // libdecor drew its frame anew: the surface is to be committed
  } kind;
  std::uint32_t key = 0;  // an xkb key code (evdev + 8): kKeyDown, kKeyUp, kKeyRepeat
  int width = 0;          // kConfigure: the size the compositor asks for; 0 leaves it to us
  int height = 0;
  int scale120 = 0;  // kFractionalScale: the scale in 120ths (150 is 125 %)
};

class EventSink {
 public:
  // Called from the listeners while libwayland dispatches, one event at a time.
  virtual void handle(const Event& event) = 0;

 protected:
  ~EventSink() = default;
};

}  // namespace zv::wayland

// The Wayland backend's keyboard: the first wl_seat's wl_keyboard, the keymap and modifiers the
// compositor sends (read by desktop::Keyboard), and the repeat of a held key, which a Wayland
// client makes itself. Key presses, releases and the keyboard's leaving go to the sink.
#pragma once

#include <wayland-client.h>

#include <cstdint>

#include "desktop/keyboard.h"
#include "wayland/events.h"
#include "wayland/key_repeat.h"

namespace zv::wayland {

class Seat {
 public:
  explicit Seat(EventSink& sink) : sink_(sink) {}
  ~Seat();
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;

  // The bound seat: its keyboard is taken when the seat says it has one.
  void use(wl_seat* seat);
  // The registry took the seat away (its keyboard unplugged): nothing types until another comes.
  void removed();

  desktop::Keyboard& keys() { return keys_; }
  KeyRepeat& repeat() { return repeat_; }

 private:
  void releaseKeyboard();
  static const wl_seat_listener kSeatListener;
  static const wl_keyboard_listener kKeyboardListener;

  EventSink& sink_;
  wl_seat* seat_ = nullptr;
  std::uint32_t seatVersion_ = 0;
  wl_keyboard* keyboard_ = nullptr;
  desktop::Keyboard keys_;
  KeyRepeat repeat_;
};

}  // namespace zv::wayland

// The X11 backend's keyboard: the keymap the X server describes (xkbcommon-x11), read again when
// the server's layout changes, and the characters each key press types through desktop::Keyboard.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>

#include "desktop/keyboard.h"

namespace zv::x11 {

// Who calls it: the loop, once the first frame is out (or at the first key press if that is
// sooner), so that the start does not wait for the keymap's requests (some milliseconds); then
// with each key press and each event that may change the layout.
class ServerKeyboard {
 public:
  explicit ServerKeyboard(Display* d) : d_(d) {}

  // True once setUp() has run, whether or not the server has the XKB extension.
  bool tried() const { return tried_; }
  // Selects the server's layout changes and reads the keymap. Without the XKB extension (every X
  // server since 1996 has it) it says so in one line, and no key types anything.
  void setUp();

  // Calls onCode(code) for each character the key press types, in the layout and with the
  // modifiers and group the server's event carries (its state field: the real modifiers in the
  // low eight bits, the XKB group in bits 13 and 14); dead keys and compose sequences through
  // xkbcommon.
  template <typename OnCode>
  void typed(const XKeyEvent& key, OnCode&& onCode) {
    if (!tried_) setUp();
    if (keymapStale_) loadKeymap();
    if (keyboard_ == nullptr || !keyboard_->hasKeymap()) return;
    keyboard_->updateModifiers(key.state & 0xFF, 0, 0, (key.state >> 13) & 3);
    keyboard_->pressed(key.keycode, onCode);
  }

  // Takes note of an event that changes the server's keyboard (MappingNotify, or an XKB event:
  // setxkbmap, another keyboard plugged in): the keymap is read again at the next key press.
  void noteChange(const XEvent& ev);

 private:
  void loadKeymap();

  Display* d_;
  std::unique_ptr<desktop::Keyboard> keyboard_;  // made by setUp
  std::int32_t device_ = -1;
  int xkbEventBase_ = -1;
  bool tried_ = false;
  bool keymapStale_ = false;
};

}  // namespace zv::x11

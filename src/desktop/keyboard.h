// The keyboard of the Linux desktop backends (X11 and Wayland): key codes from the server, the
// keymap the server describes, modifier state, and the desktop's compose sequences, turned into
// the characters the player typed. Built on libxkbcommon, so both backends read a layout, a dead
// key or a compose sequence the same way: dead acute then "e" types "é", which the game ignores,
// never the "e" command.
//
// Who calls it: the X11 backend (keymap from the X server through xkbcommon-x11) and the Wayland
// backend (keymap text from the compositor's wl_keyboard), each from the one place that
// translates its events.
#pragma once

#include <cstdint>
#include <string_view>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace zv::desktop {

class Keyboard {
 public:
  Keyboard();
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The xkbcommon context, for a backend that builds the keymap itself (xkbcommon-x11); null
  // when libxkbcommon cannot make one (out of memory).
  xkb_context* context() const { return context_; }

  // Takes `keymap` (the reference passes to this object) as the keyboard's layout, with all
  // modifiers released and no compose sequence pending. False, keeping the old one, for null.
  bool useKeymap(xkb_keymap* keymap);
  // The same from a keymap in xkbcommon's text format (Wayland's XKB_V1 keymap), `text` without
  // its terminating NUL. False when it does not compile.
  bool useKeymapText(std::string_view text);
  bool hasKeymap() const { return state_ != nullptr; }

  // The modifier and layout-group state as the server reports it (a Wayland modifiers event, or
  // the X core state field split into masks).
  void updateModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                       std::uint32_t group);

  // A key went down (an xkb key code: the evdev code plus 8, as both X11 and Wayland number
  // them). Calls onCode(code) for each character it types, as a 16-bit code: the key's own
  // character, or, at the end of a compose sequence, the composed one. A key inside a sequence
  // types nothing, and so does a cancelled sequence, a modifier or a function key. Characters
  // beyond 16 bits are no keys of the game and are skipped.
  template <typename OnCode>
  void pressed(std::uint32_t keycode, OnCode&& onCode) {
    std::uint16_t typed[kMaxTyped];
    const int count = characters(keycode, typed);
    for (int i = 0; i < count; ++i) onCode(typed[i]);
  }

  // True when holding the key repeats it (the keymap says so; modifiers do not repeat).
  bool repeats(std::uint32_t keycode) const;

 private:
  // A compose sequence may type a short string; longer results are cut here.
  static constexpr int kMaxTyped = 16;
  int characters(std::uint32_t keycode, std::uint16_t (&out)[kMaxTyped]);
  void loadCompose();

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  xkb_compose_table* composeTable_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
  bool composeLoaded_ = false;
};

}  // namespace zv::desktop

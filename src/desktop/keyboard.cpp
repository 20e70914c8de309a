// Key codes to typed characters through libxkbcommon and its compose tables.
//
// The compose table is the one of the user's locale (LC_ALL, LC_CTYPE, LANG, as xkbcommon and
// Xlib look it up), with XCOMPOSEFILE and ~/.XCompose honoured by xkbcommon itself; a locale
// without a table falls back to the C locale's. It is read on the first key press rather than at
// start, so the start of the game does not wait for it (about 4 ms).
#include "desktop/keyboard.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

#include "platform/environment.h"
#include "text/typed_text.h"

namespace zv::desktop {
namespace {

// The locale whose compose table applies, in the order the C library reads the variables. Each
// name is written out where it is read, so that the manual page's test finds it.
const char* composeLocale() {
  for (const char* value :
       {platform::environmentValue("LC_ALL"), platform::environmentValue("LC_CTYPE"),
        platform::environmentValue("LANG")}) {
    if (value != nullptr) return value;
  }
  return "C";
}

}  // namespace

Keyboard::Keyboard() {
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // xkbcommon warns on stderr about keymaps it compiles without trouble; the game prints
  // nothing but its own failures.
  if (context_ != nullptr) xkb_context_set_log_level(context_, XKB_LOG_LEVEL_CRITICAL);
}

Keyboard::~Keyboard() {
  xkb_compose_state_unref(compose_);
  xkb_compose_table_unref(composeTable_);
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

bool Keyboard::useKeymap(xkb_keymap* keymap) {
  if (keymap == nullptr) return false;
  xkb_state* state = xkb_state_new(keymap);
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    return false;
  }
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
  if (compose_ != nullptr) xkb_compose_state_reset(compose_);
  return true;
}

bool Keyboard::useKeymapText(std::string_view text) {
  if (context_ == nullptr) return false;
  // xkbcommon wants the text NUL-terminated or with its length; the length form takes no copy.
  return useKeymap(xkb_keymap_new_from_buffer(
      context_, text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

void Keyboard::updateModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                               std::uint32_t group) {
  if (state_ == nullptr) return;
  xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

bool Keyboard::repeats(std::uint32_t keycode) const {
  return keymap_ != nullptr && xkb_keymap_key_repeats(keymap_, keycode) != 0;
}

void Keyboard::loadCompose() {
  composeLoaded_ = true;
  if (context_ == nullptr) return;
  composeTable_ =
      xkb_compose_table_new_from_locale(context_, composeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (composeTable_ == nullptr)
    composeTable_ = xkb_compose_table_new_from_locale(context_, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (composeTable_ != nullptr)
    compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
}

int Keyboard::characters(std::uint32_t keycode, std::uint16_t (&out)[kMaxTyped]) {
  if (state_ == nullptr) return 0;
  if (!composeLoaded_) loadCompose();
  const xkb_keysym_t* syms = nullptr;
  const int symCount = xkb_state_key_get_syms(state_, keycode, &syms);
  if (compose_ != nullptr && symCount == 1 &&
      xkb_compose_state_feed(compose_, syms[0]) == XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(compose_)) {
      case XKB_COMPOSE_COMPOSING:
      case XKB_COMPOSE_CANCELLED:
        return 0;
      case XKB_COMPOSE_COMPOSED: {
        char utf8[64];
        xkb_compose_state_get_utf8(compose_, utf8, sizeof utf8);
        xkb_compose_state_reset(compose_);
        int count = 0;
        forEachTypedKey(utf8, [&](std::uint16_t code) {
          if (count < kMaxTyped) out[count++] = code;
        });
        return count;
      }
      case XKB_COMPOSE_NOTHING:
        break;
    }
  }
  // No sequence involved: the key's own character in the current state (the keypad's "6" with
  // NumLock on, nothing with it off), where it has one.
  const std::uint32_t code = xkb_state_key_get_utf32(state_, keycode);
  if (code == 0 || code > 0xFFFF) return 0;
  out[0] = static_cast<std::uint16_t>(code);
  return 1;
}

}  // namespace zv::desktop

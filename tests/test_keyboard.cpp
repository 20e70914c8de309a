// The Linux desktop keyboard: which key presses on which layout type a command of the game, and
// that dead keys and compose sequences type the composed character instead of the base letter.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <xkbcommon/xkbcommon.h>

#include <string>
#include <vector>

#include "desktop/keyboard.h"

namespace zv::desktop {
namespace {

// Key codes as X11 and Wayland give them (evdev + 8).
enum Key : std::uint32_t {
  kKey6 = 15,
  kKeyMinus = 20,
  kKeyEqual = 21,  // German: dead acute
  kKeyE = 26,
  kKeyG = 42,
  kKeyApostrophe = 48,  // US international: dead acute
  kKeyGrave = 49,       // German: dead circumflex
  kKeyShiftLeft = 50,
  kKeySpace = 65,
  kKeyNumLock = 77,
  kKeyPad6 = 85,
  kKeyRightAlt = 108,  // Multi_key with compose:ralt
};

// One press, with the modifiers held while it goes down.
struct Press {
  std::uint32_t key;
  bool shift = false;
  bool numLock = false;
};

// A layout by its names in xkb-data's rules, or else (`keymap`) a keymap in xkbcommon's text
// format, as a compositor sends it.
struct Layout {
  const char* layout;
  const char* variant;
  const char* options;
  const char* keymap = nullptr;
};

// US, but the six key types U+10036, a character beyond 16 bits whose low 16 bits are "6"; with
// shift it types the 6 itself.
constexpr const char* kSixBeyond16Bits = R"xkb(xkb_keymap {
  xkb_keycodes { include "evdev+aliases(qwerty)" };
  xkb_types { include "complete" };
  xkb_compat { include "complete" };
  xkb_symbols {
    include "pc+us+inet(evdev)"
    key <AE06> { [ U10036, 6 ] };
  };
};)xkb";

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The compose table is the C locale's unless a case sets its own file.
    unsetenv("XCOMPOSEFILE");
    setenv("LC_ALL", "C", 1);
  }

  // Types `presses` on a keyboard with `layout` and returns the codes it typed.
  std::vector<std::uint16_t> type(const Layout& layout, const std::vector<Press>& presses) {
    Keyboard keyboard;
    xkb_rule_names names{};
    names.layout = layout.layout;
    names.variant = layout.variant;
    names.options = layout.options;
    xkb_keymap* keymap =
        layout.keymap != nullptr
            ? xkb_keymap_new_from_string(keyboard.context(), layout.keymap,
                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
            : xkb_keymap_new_from_names(keyboard.context(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    EXPECT_NE(keymap, nullptr) << "xkb-data lacks the layout "
                               << (layout.keymap != nullptr ? layout.keymap : layout.layout);
    if (keymap == nullptr) return {};
    const std::uint32_t shift = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    const std::uint32_t numLock = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_NUM);
    EXPECT_TRUE(keyboard.useKeymap(keymap));
    std::vector<std::uint16_t> typed;
    for (const Press& p : presses) {
      keyboard.updateModifiers(p.shift ? shift : 0, 0, p.numLock ? numLock : 0, 0);
      keyboard.pressed(p.key, [&](std::uint16_t code) { typed.push_back(code); });
    }
    return typed;
  }
};

TEST_F(KeyboardTest, LayoutsTypeTheCharacterOnTheKeyNotTheKeyItself) {
  struct Case {
    const char* what;
    Layout layout;
    std::vector<Press> presses;
    std::vector<std::uint16_t> typed;
  };
  const Case cases[] = {
      {"US: the six key", {"us", "", ""}, {{kKey6}}, {'6'}},
      {"US: shift changes the character", {"us", "", ""}, {{kKeyE, true}, {kKeyG}}, {'E', 'g'}},
      {"French AZERTY: the six key types a minus", {"fr", "", ""}, {{kKey6}}, {'-'}},
      {"French AZERTY: shift + that key types the six", {"fr", "", ""}, {{kKey6, true}}, {'6'}},
      {"keypad six with NumLock on", {"us", "", ""}, {{kKeyPad6, false, true}}, {'6'}},
      {"keypad six with NumLock off is an arrow", {"us", "", ""}, {{kKeyPad6}}, {}},
      {"modifiers alone type nothing", {"us", "", ""}, {{kKeyShiftLeft}, {kKeyNumLock}}, {}},
      {"a character beyond 16 bits (U+10036) is no key, not the six of its low bits",
       {"", "", "", kSixBeyond16Bits},
       {{kKey6}, {kKey6, true}},
       {'6'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(type(c.layout, c.presses), c.typed);
  }
}

TEST_F(KeyboardTest, DeadKeysAndComposeTypeTheComposedCharacter) {
  struct Case {
    const char* what;
    Layout layout;
    std::vector<Press> presses;
    std::vector<std::uint16_t> typed;
  };
  const Layout german{"de", "", ""};
  const Layout intl{"us", "intl", ""};
  const Layout compose{"us", "", "compose:ralt"};
  const Case cases[] = {
      {"German dead acute + e is e acute, not the stop", german, {{kKeyEqual}, {kKeyE}}, {0xE9}},
      {"German dead circumflex + space is a circumflex, not a jump",
       german,
       {{kKeyGrave}, {kKeySpace}},
       {'^'}},
      {"German: a plain e after a finished sequence is the stop again",
       german,
       {{kKeyEqual}, {kKeyE}, {kKeyE}},
       {0xE9, 'e'}},
      {"US international: dead acute + e", intl, {{kKeyApostrophe}, {kKeyE}}, {0xE9}},
      {"US international: dead circumflex (shift+6) is no six", intl, {{kKey6, true}}, {}},
      {"US international: the plain six key is still six", intl, {{kKey6}}, {'6'}},
      {"compose e apostrophe", compose, {{kKeyRightAlt}, {kKeyE}, {kKeyApostrophe}}, {0xE9}},
      {"a key that breaks a sequence is swallowed with it; the next types again",
       compose,
       {{kKeyRightAlt}, {kKey6}, {kKeyG}},
       {'g'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(type(c.layout, c.presses), c.typed);
  }
}

// The user's own sequences (XCOMPOSEFILE) are honoured, as every xkbcommon program does.
TEST_F(KeyboardTest, UserComposeFileIsHonoured) {
  const std::string file = std::string(ZV_TEST_FIXTURES) + "/compose-six";
  setenv("XCOMPOSEFILE", file.c_str(), 1);
  EXPECT_EQ(type({"us", "", "compose:ralt"}, {{kKeyRightAlt}, {kKeyG}, {kKeyG}}),
            (std::vector<std::uint16_t>{'6'}));
  unsetenv("XCOMPOSEFILE");
}

TEST_F(KeyboardTest, KeymapTextFromTheCompositor) {
  Keyboard keyboard;
  xkb_rule_names names{};
  names.layout = "fr";
  xkb_keymap* keymap =
      xkb_keymap_new_from_names(keyboard.context(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  ASSERT_NE(keymap, nullptr);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  xkb_keymap_unref(keymap);
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(keyboard.useKeymapText("not a keymap"));
  EXPECT_FALSE(keyboard.hasKeymap());
  EXPECT_TRUE(keyboard.useKeymapText(text));
  free(text);
  std::vector<std::uint16_t> typed;
  keyboard.pressed(kKey6, [&](std::uint16_t code) { typed.push_back(code); });
  EXPECT_EQ(typed, (std::vector<std::uint16_t>{'-'}));
  EXPECT_TRUE(keyboard.repeats(kKey6));
  EXPECT_FALSE(keyboard.repeats(kKeyShiftLeft));
}

}  // namespace
}  // namespace zv::desktop

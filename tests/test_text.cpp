// The UTF-8 decoder the game window and the replay driver share: which bytes are keys, which
// sequences are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/typed_text.h"

namespace zv {
namespace {

// Collects what forEachTypedKey delivers, so that each test can compare both its verdict and the
// keys handed over on the way. The keys are kept even when the verdict is false, which lets the
// malformed cases check how far decoding got. Characters beyond 16 bits give no key, yet the text
// still counts as well formed.
struct Decoded {
  bool ok;
  std::vector<std::uint16_t> keys;
};

Decoded decode(std::string_view bytes) {
  Decoded d;
  d.ok = forEachTypedKey(bytes, [&](std::uint16_t code) { d.keys.push_back(code); });
  return d;
}

TEST(TypedText, WellFormedTextGivesOneKeyPerCharacter) {
  struct Case {
    const char* what;
    // A std::string, not a pointer, because the nul row needs its length of 1 kept.
    std::string bytes;
    std::vector<std::uint16_t> keys;
  };
  // The literal before "4" is split because a hex escape takes every hex digit that follows, so
  // \x80 would swallow the 4.
  const Case cases[] = {
      {"ascii commands", "64 g2e", {'6', '4', ' ', 'g', '2', 'e'}},
      {"empty", "", {}},
      {"nul byte", std::string("\0", 1), {0}},
      {"two-byte edges", "\xC2\x80\xDF\xBF", {0x80, 0x7FF}},
      {"three-byte edges", "\xE0\xA0\x80\xEF\xBF\xBF", {0x800, 0xFFFF}},
      {"just below and above the surrogates", "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},
      {"Arabic-Indic six is no six", "\xD9\xA6", {0x666}},
      {"beyond 16 bits is skipped",
       "6\xF0\x9F\x98\x80"
       "4",
       {'6', '4'}},
      {"the last code point is skipped", "\xF4\x8F\xBF\xBF", {}},
      {"first four-byte code point is skipped", "\xF0\x90\x80\x80", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = decode(c.bytes);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.keys, c.keys);
  }
}

// Malformed text stops at the bad sequence; the keys before it have been delivered, none after.
TEST(TypedText, MalformedSequencesAreRefused) {
  struct Case {
    const char* what;
    const char* bytes;
  };
  // An overlong form would otherwise pass for a real key: C0 B6 carries the bits of 0x36, which is
  // '6'.
  const Case cases[] = {
      {"stray continuation byte", "6\x80"},
      {"invalid lead byte", "6\xFF"},
      {"five-byte lead", "6\xF8\x88\x80\x80\x80"},
      {"cut short at the end", "6\xE2\x82"},
      {"ascii where a continuation belongs",
       "6\xC3"
       "6"},
      {"overlong two-byte six", "6\xC0\xB6"},
      {"overlong two-byte nul", "6\xC0\x80"},
      {"overlong two-byte, largest", "6\xC1\xBF"},
      {"overlong three-byte six", "6\xE0\x80\xB6"},
      {"overlong three-byte, largest", "6\xE0\x9F\xBF"},
      {"overlong four-byte", "6\xF0\x8F\xBF\xBF"},
      {"high surrogate", "6\xED\xA0\x80"},
      {"low surrogate", "6\xED\xBF\xBF"},
      {"above U+10FFFF", "6\xF4\x90\x80\x80"},
      {"F5 lead", "6\xF5\x80\x80\x80"},
      {"F7 lead, largest", "6\xF7\xBF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The added 4 is a valid key, so it would show up if decoding went on after the bad sequence.
    const Decoded d = decode(std::string(c.bytes) + "4");
    EXPECT_FALSE(d.ok);
    // The braces make a list of one key; parentheses would make 54 zero keys.
    EXPECT_EQ(d.keys, std::vector<std::uint16_t>{'6'});
  }
}

}  // namespace
}  // namespace zv

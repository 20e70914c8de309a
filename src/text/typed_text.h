// Turning typed UTF-8 text into key codes: one code per character, as OnKeyPress takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zv {

// One UTF-8 sequence read from the front of a text: its code point and its length in bytes.
struct Utf8Char {
  std::uint32_t code;
  std::size_t length;  // 0: the bytes there are malformed
};

// The sequence that starts at utf8[i] (i < utf8.size()), or length 0 where the bytes there are
// malformed: a stray or missing continuation byte, a sequence cut short, an overlong form (C0 B6
// for "6"), a UTF-16 surrogate (U+D800 to U+DFFF) or a code point above U+10FFFF.
constexpr Utf8Char decodeUtf8At(std::string_view utf8, std::size_t i) {
  // The smallest code point each sequence length may carry; anything below it is overlong.
  constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  const auto lead = static_cast<unsigned char>(utf8[i]);
  const int extra = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
  constexpr Utf8Char kMalformed{0, 0};
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) return kMalformed;
  std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto cont = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
    if ((cont & 0xC0) != 0x80) return kMalformed;
    code = code << 6 | (cont & 0x3F);
  }
  if (code < kLeast[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    return kMalformed;
  return {code, static_cast<std::size_t>(extra) + 1};
}

// Calls onKey(code) for every character of `utf8`, in order. Characters beyond 16 bits are
// no keys and are skipped. Stops and returns false at the first malformed sequence (see
// decodeUtf8At); the keys before it have been delivered. The game window calls it for each
// text-input event, the replay driver for each "type" line.
template <typename OnKey>
bool forEachTypedKey(std::string_view utf8, OnKey&& onKey) {
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = decodeUtf8At(utf8, i);
    if (c.length == 0) return false;
    i += c.length;
    if (c.code <= 0xFFFF) onKey(static_cast<std::uint16_t>(c.code));
  }
  return true;
}

}  // namespace zv

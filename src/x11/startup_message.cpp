// The launch's time, and the startup-notification message and its pieces (x11/startup_message.h).
#include "x11/startup_message.h"

#include <algorithm>

namespace zv::x11 {

std::optional<std::uint32_t> startupTime(std::string_view id) {
  const std::size_t mark = id.rfind("_TIME");
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view digits = id.substr(mark + 5);
  if (digits.empty()) return std::nullopt;
  std::uint64_t time = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    time = time * 10 + static_cast<std::uint64_t>(c - '0');
    if (time > UINT32_MAX) return std::nullopt;
  }
  if (time == 0) return std::nullopt;
  return static_cast<std::uint32_t>(time);
}

std::string startupRemoveMessage(std::string_view id) {
  std::string text = "remove: ID=\"";
  for (const char c : id) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  text += '"';
  return text;
}

std::vector<std::array<char, 20>> startupMessagePieces(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::array<char, 20>> pieces;
  // The NUL after the text belongs to the message: a text of 20 bytes takes a second piece.
  for (std::size_t at = 0; at <= text.size(); at += 20) {
    std::array<char, 20> piece{};
    const std::string_view part = text.substr(at, 20);
    std::copy(part.begin(), part.end(), piece.begin());
    pieces.push_back(piece);
  }
  return pieces;
}

}  // namespace zv::x11

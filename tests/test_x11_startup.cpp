// The X startup notification: the launch's time read from the end of its ID; the "remove"
// message, its value quoted so that a launcher's parser reads the ID back whatever it holds, and
// cut into the 20-byte pieces of its client messages with the terminating NUL in the last one.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x11/startup_message.h"

namespace zv::x11 {
namespace {

TEST(X11StartupTime, TheNumberAfterTheLastTimeMark) {
  const struct {
    const char* id;
    std::optional<std::uint32_t> time;
  } cases[] = {
      {"vm;1799021243;460112;13592_TIME8149501", 8149501},  // KRunner's, on X11
      {"gtk-launch-42-host-zozu-velko-0_TIME1234", 1234},
      {"a_TIME5_TIME77", 77},                                // the last mark counts
      {"gtk-launch-7-vm-zozu-velko-0_TIME0", std::nullopt},  // no event seen: no time
      {"x_TIME4294967295", 4294967295u},                     // the largest X timestamp
      {"x_TIME4294967296", std::nullopt},                    // one more does not fit 32 bits
      {"x_TIME99999999999999999999", std::nullopt},
      {"7551fbd9-0afa-4407-92e4-58c5e64cf266", std::nullopt},  // GLib's: no time in it
      {"x_TIME", std::nullopt},                                // a mark without a number
      {"x_TIME12ab", std::nullopt},  // nor one with anything after its digits
      {"x_TIME-3", std::nullopt},
      {"x_TIME 12", std::nullopt},
      {"x_time12", std::nullopt},  // the mark is upper case
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(startupTime(c.id), c.time);
  }
}

TEST(X11StartupMessage, TheIdIsQuotedItsQuotesAndBackslashesEscaped) {
  const struct {
    const char* id;
    const char* message;
  } cases[] = {
      {"gtk-launch-42-host-zozu-velko-0_TIME1234",
       "remove: ID=\"gtk-launch-42-host-zozu-velko-0_TIME1234\""},
      {"with spaces", "remove: ID=\"with spaces\""},    // a space would end an unquoted value
      {"a\"b", "remove: ID=\"a\\\"b\""},                // a quote would end the quoted one
      {"back\\slash", "remove: ID=\"back\\\\slash\""},  // a backslash escapes the next byte
      {"\\\"", "remove: ID=\"\\\\\\\"\""},
      {"ID=x y=z", "remove: ID=\"ID=x y=z\""},  // no second key read from the value
      {"", "remove: ID=\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(startupRemoveMessage(c.id), c.message);
  }
}

// The pieces joined up to the first NUL, and the number of pieces.
std::string joined(const std::vector<std::array<char, 20>>& pieces) {
  std::string text;
  for (const auto& piece : pieces) text.append(piece.data(), piece.size());
  return text;
}

TEST(X11StartupMessage, PiecesOfTwentyBytesEndWithANul) {
  const struct {
    std::string text;
    std::size_t pieces;
  } cases[] = {
      {"", 1},                      // the NUL alone
      {"remove: ID=\"short\"", 1},  // 18 bytes and the NUL
      {std::string(19, 'x'), 1},    // the NUL is the 20th byte
      {std::string(20, 'x'), 2},    // the NUL takes a piece of its own
      {std::string(21, 'x'), 2},
      {std::string(40, 'x'), 3},
      {std::string(59, 'x'), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    const std::vector<std::array<char, 20>> pieces = startupMessagePieces(c.text);
    ASSERT_EQ(pieces.size(), c.pieces);
    const std::string all = joined(pieces);
    EXPECT_EQ(all.substr(0, c.text.size()), c.text);
    // No NUL inside the text, and only NULs after it: a reader stops at the right byte.
    EXPECT_EQ(all.find('\0'), c.text.size());
    EXPECT_EQ(all.find_first_not_of('\0', c.text.size()), std::string::npos);
  }
}

TEST(X11StartupMessage, ATextEndsAtItsFirstNul) {
  const std::string text("remove: ID=\"a\"\0junk", 19);
  EXPECT_EQ(joined(startupMessagePieces(text)).c_str(), std::string("remove: ID=\"a\""));
  EXPECT_EQ(startupMessagePieces(text).size(), 1u);
}

}  // namespace
}  // namespace zv::x11

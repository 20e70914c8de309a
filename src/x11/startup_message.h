// The X startup-notification message that tells a launcher the game is up ("remove", with the
// launch's ID), in its wire form: the text with its value quoted, cut into the 20-byte pieces of
// the client messages that carry it. Pure functions of text (no X types), unit-tested as they are.
//
// Who calls them: ManagedWindow (x11/managed_window.h), once the first frame is on the screen of
// a game started with DESKTOP_STARTUP_ID.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zv::x11 {

// "remove: ID=" and the ID in double quotes, a double quote or a backslash in it escaped with a
// backslash: the form a launcher's parser reads back whatever the ID holds (spaces too).
std::string startupRemoveMessage(std::string_view id);

// The pieces of one message of the protocol: `text` and its terminating NUL byte, 20 bytes a
// piece, the last one padded with NULs. The first piece goes out as _NET_STARTUP_INFO_BEGIN, the
// others as _NET_STARTUP_INFO. A text that holds a NUL ends there.
std::vector<std::array<char, 20>> startupMessagePieces(std::string_view text);

}  // namespace zv::x11

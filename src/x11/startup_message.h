// The X startup notification of a launch, as pure functions of text (no X types), unit-tested as
// they are: the time of the launch that its ID carries, and the message that tells the launcher
// the game is up ("remove", with the launch's ID) in its wire form, the text with its value
// quoted, cut into the 20-byte pieces of the client messages that carry it.
//
// Who calls them: ManagedWindow (x11/managed_window.h), for a game started with
// DESKTOP_STARTUP_ID: the time as the window is described, before it maps; the message once the
// first frame is on the screen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::x11 {

// The X server time of the user's action that started the launch: the decimal number after the
// ID's last "_TIME", as launchers end their IDs ("..._TIME8149501"). None where the ID has no
// such end (GLib's plain UUIDs), or its number is empty, holds anything but digits or does not
// fit the 32 bits of an X timestamp; none for 0 too, which a launcher that saw no event of the
// user writes (gtk-launch's "..._TIME0"): as _NET_WM_USER_TIME it would ask the window manager
// never to give the window the focus as it maps.
std::optional<std::uint32_t> startupTime(std::string_view id);

// "remove: ID=" and the ID in double quotes, a double quote or a backslash in it escaped with a
// backslash: the form a launcher's parser reads back whatever the ID holds (spaces too).
std::string startupRemoveMessage(std::string_view id);

// The pieces of one message of the protocol: `text` and its terminating NUL byte, 20 bytes a
// piece, the last one padded with NULs. The first piece goes out as _NET_STARTUP_INFO_BEGIN, the
// others as _NET_STARTUP_INFO. A text that holds a NUL ends there.
std::vector<std::array<char, 20>> startupMessagePieces(std::string_view text);

}  // namespace zv::x11

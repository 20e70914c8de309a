// The X11 backend's connection to the X server: opening it (and saying in one line why it could
// not be opened), the error handlers, the atoms the backend names, interned once at start, and
// reading and writing window properties.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zv::x11 {

enum AtomId {
  kWmProtocols,
  kWmDeleteWindow,
  kNetWmPing,
  kNetWmName,
  kNetWmIconName,
  kUtf8String,
  kNetWmIcon,
  kNetWmPid,
  kMotifWmHints,
  kNetWmWindowType,
  kNetWmWindowTypeNormal,
  kNetSupported,
  kNetWmAllowedActions,
  kNetWmActionResize,
  kNetFrameExtents,
  kNetRequestFrameExtents,
  kNetWmState,
  kNetWmStateMaximizedVert,
  kNetWmStateMaximizedHorz,
  kNetWmStateFullscreen,
  kNetStartupId,         // the launch the window answers (startup notification)
  kNetStartupInfoBegin,  // the first and the further pieces of a startup-notification message
  kNetStartupInfo,
  kNetWmUserTime,  // when the user last acted in the window: at its start, the launch's time
  kNetWorkarea,
  kNetCurrentDesktop,
  kWmSelection,         // WM_S<screen>, which a window manager owns (ICCCM 2.0)
  kXsettingsSelection,  // _XSETTINGS_S<screen>, which an XSETTINGS manager owns
  kXsettingsSettings,
  kManager,
  kAtomCount
};

// The connection, and what the backend names on it: the default screen, its root window and
// the atoms. Closed when it goes, after everything made on it.
class Connection {
 public:
  // Opens the display DISPLAY names and installs the error handlers: a broken connection ends
  // the process (one line, exit 1), and so does a refused request, unless it names the game's
  // window after another client destroyed it or is a refused MIT-SHM attach. Where the display
  // cannot be opened: one line saying why, null and `failure` set to 1; or, printing nothing,
  // null and `failure` set to platform::kNoDisplay when no X server answers there at all.
  static std::unique_ptr<Connection> open(int& failure);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  int screen() const { return screen_; }
  Window root() const { return root_; }
  Atom atom(AtomId id) const { return atoms_[id]; }

 private:
  explicit Connection(Display* display);

  Display* display_;
  int screen_;
  Window root_;
  std::array<Atom, kAtomCount> atoms_{};
};

// Replaces the property `name` of window `w` with `count` items of `format` bits.
void setProperty(Display* d, Window w, Atom name, Atom type, int format, const void* data,
                 std::size_t count);

// The 32-bit items of a window property of `type` (at most `limit`), empty where it is not set.
std::vector<long> longsOf(Display* d, Window w, Atom name, Atom type, long limit);

// True when `items` (atoms of a property) hold `atom`.
bool holds(const std::vector<long>& items, Atom atom);

// The bytes of a window property of any type in format 8 (at most `limit` of them), or no value
// where the window has no such property.
std::optional<std::vector<std::uint8_t>> bytesOf(Display* d, Window w, Atom name, long limit);

}  // namespace zv::x11

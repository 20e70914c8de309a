// Where the X11 window asks to be on a screen of several monitors: the client area's place from
// the primary monitor's origin, moved into the primary monitor's work area where it would not lie
// wholly on one monitor. A pure function of rectangles (no X types), unit-tested as it is.
//
// Who calls it: ManagedWindow (x11/managed_window.h), once, before the window is made, with the
// monitors and the work area it read from the server (x11/monitors.h).
#pragma once

#include <optional>
#include <span>

#include "pictures/geometry.h"

namespace zv::x11 {

// One monitor of the screen, in root-window pixels.
struct Monitor {
  Rect area;
  bool primary = false;
};

// What a window manager's frame adds around the client area on each side (_NET_FRAME_EXTENTS).
struct FrameExtents {
  std::int64_t left = 0;
  std::int64_t right = 0;
  std::int64_t top = 0;
  std::int64_t bottom = 0;
};

// The root-window rectangle of a client area of `width` x `height` whose place is (`offsetX`,
// `offsetY`) from the primary monitor's top-left corner (the one marked primary, else the first;
// no monitors: one at the screen's origin, so the offset is the place). Where its frame (the
// client area and `frame` around it) would not lie wholly on one monitor there (the primary is
// smaller than it reaches, or it spans two), the frame is moved into the primary monitor's work
// area: `workArea` (the manager's _NET_WORKAREA) clipped to that monitor, or the whole monitor
// where there is none or the clip is empty; the offset is kept as far as the room allows, and a
// frame larger than the work area starts at its top-left corner, its title bar on the screen.
Rect placeOnMonitors(std::span<const Monitor> monitors, std::optional<Rect> workArea,
                     std::int64_t offsetX, std::int64_t offsetY, std::int64_t width,
                     std::int64_t height, FrameExtents frame = {});

}  // namespace zv::x11

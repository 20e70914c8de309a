// The X11 backend's view of the screen's monitors: the RandR 1.5 monitors (or the Xinerama
// screens of a server that has only those) and the window manager's work area, read once, before
// the window is placed among them (x11/monitor_place.h).
#pragma once

#include <optional>
#include <vector>

#include "x11/display.h"
#include "x11/monitor_place.h"

namespace zv::x11 {

// The active monitors, the primary one marked: RandR's monitors (xrandr --setmonitor among
// them) where the server has RandR 1.5, else the Xinerama screens (none marked: the first is
// taken as primary), else none (one screen: the window's place is the screen's).
std::vector<Monitor> readMonitors(const Connection& connection);

// The current desktop's work area, _NET_WORKAREA on the root window, where a manager sets it.
std::optional<Rect> readWorkArea(const Connection& connection);

}  // namespace zv::x11

// The screen's monitors and the work area, read from the server (x11/monitors.h).
#include "x11/monitors.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <cstddef>

namespace zv::x11 {

// Turns what the server knows of its screen into plain root-window rectangles, which
// placeOnMonitors can use without X types. The two functions are independent and keep no state. A
// source with nothing usable leads to the next one or to an empty result, not to an error.
std::vector<Monitor> readMonitors(const Connection& connection) {
  Display* d = connection.display();
  std::vector<Monitor> monitors;
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  // XRRGetMonitors needs version 1.5 on the server: 1.4 fails this test, 2.0 passes.
  if (XRRQueryExtension(d, &eventBase, &errorBase) && XRRQueryVersion(d, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    if (XRRMonitorInfo* info = XRRGetMonitors(d, connection.root(), True, &count)) {
      for (int i = 0; i < count; ++i)
        monitors.push_back(Monitor{Rect{info[i].x, info[i].y, info[i].width, info[i].height},
                                   info[i].primary != 0});
      XRRFreeMonitors(info);
    }
    // An empty RandR answer falls through to Xinerama.
    if (!monitors.empty()) return monitors;
  }
  if (XineramaQueryExtension(d, &eventBase, &errorBase) && XineramaIsActive(d)) {
    int count = 0;
    if (XineramaScreenInfo* screens = XineramaQueryScreens(d, &count)) {
      for (int i = 0; i < count; ++i)
        monitors.push_back(Monitor{
            Rect{screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height}, false});
      XFree(screens);
    }
  }
  return monitors;
}

std::optional<Rect> readWorkArea(const Connection& connection) {
  Display* d = connection.display();
  const std::vector<long> areas =
      longsOf(d, connection.root(), connection.atom(kNetWorkarea), XA_CARDINAL, 4 * 64);
  const std::vector<long> current =
      longsOf(d, connection.root(), connection.atom(kNetCurrentDesktop), XA_CARDINAL, 1);
  // A negative number would wrap to a huge index in the cast, so it counts as desktop 0.
  std::size_t desktop =
      current.empty() || current[0] < 0 ? 0 : static_cast<std::size_t>(current[0]);
  // Desktop 2 starts at index 8 and needs 12 values; with only 4 there, desktop 0's area is used.
  if (4 * desktop + 4 > areas.size()) desktop = 0;
  // Keeps the indexing below inside the list when even desktop 0's four values are incomplete.
  if (areas.size() < 4) return std::nullopt;
  const Rect area{areas[4 * desktop], areas[4 * desktop + 1], areas[4 * desktop + 2],
                  areas[4 * desktop + 3]};
  if (area.empty()) return std::nullopt;
  return area;
}

}  // namespace zv::x11

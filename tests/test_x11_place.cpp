// The X11 window's place on a screen of monitors: (72s, 98s) from the primary monitor's corner,
// and where that client area would not lie wholly on one monitor, inside the primary's work area.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "x11/monitor_place.h"

namespace zv::x11 {
namespace {

// Runs placeOnMonitors over a table of monitor layouts and compares the rectangle it returns with
// the expected one. Each row gives the monitors, an optional work area, the asked offset, the
// expected client area and, in some rows, the frame around it. The rows pin the order of
// decisions: the offset counts from the primary's corner, the place stands if the framed window
// lies on one monitor, and otherwise it is pulled back into the primary's part of the work area.
// Where even that is too small, the top left corner wins.
constexpr std::int64_t kWidth = 493;  // the client area at scale 1
// The scale 2 row spells out 986 by 780, twice this size, and several monitors are sized around it
// (520 - 493 = 27), so a change here must be carried into those rows.
constexpr std::int64_t kHeight = 390;

TEST(X11MonitorPlace, FromThePrimaryMonitorInsideItsWorkArea) {
  const struct {
    const char* name;
    std::vector<Monitor> monitors;
    // In root window coordinates, and it may span several monitors: 0 to 1524 clipped to a primary
    // at 1024 to 1524 leaves 500, so x is 1524 - 493 = 1031.
    std::optional<Rect> workArea;
    // Already scaled by the caller: (72, 98) at scale 1, (144, 196) at scale 2.
    std::int64_t offsetX, offsetY;  // the asked place from the primary's corner
    Rect place;                     // where the client area goes on the root window
    // Rows without one get the default. The place stays that of the client area, so a frame pushed
    // to (0, 24) gives (0 + 4, 24 + 30) = (4, 54).
    FrameExtents frame = {};        // the manager's frame around it, where it told
  } cases[] = {
      {"no monitors: one screen, the place as asked",
       {},
       std::nullopt,
       72,
       98,
       {72, 98, kWidth, kHeight}},
      {"one monitor at the origin",
       {{{0, 0, 1024, 768}, true}},
       std::nullopt,
       72,
       98,
       {72, 98, kWidth, kHeight}},
      {"a panel's work area does not move a window that lies on the monitor",
       {{{0, 0, 1024, 768}, true}},
       Rect{0, 30, 1024, 738},
       72,
       98,
       {72, 98, kWidth, kHeight}},
      {"(72, 98) on no monitor: from the primary's corner",
       {{{0, 200, 800, 600}, true}, {{800, 0, 800, 600}, false}},
       std::nullopt,
       72,
       98,
       {72, 298, kWidth, kHeight}},
      {"the right monitor primary: the window opens on it",
       {{{0, 0, 800, 600}, false}, {{800, 0, 1024, 768}, true}},
       std::nullopt,
       72,
       98,
       {872, 98, kWidth, kHeight}},
      {"none marked primary: the first monitor",
       {{{640, 0, 640, 512}, false}, {{0, 0, 640, 512}, false}},
       std::nullopt,
       72,
       98,
       {712, 98, kWidth, kHeight}},
      {"a primary smaller than the window: at its corner",
       {{{0, 0, 400, 300}, true}, {{400, 0, 1024, 768}, false}},
       std::nullopt,
       72,
       98,
       {0, 0, kWidth, kHeight}},
      {"a primary smaller than the window, a panel on it: at the work area's corner",
       {{{0, 0, 400, 300}, true}, {{400, 0, 1024, 768}, false}},
       Rect{0, 24, 1424, 744},
       72,
       98,
       {0, 24, kWidth, kHeight}},
      {"the offset kept as far as the room allows",
       {{{0, 0, 600, 520}, true}, {{600, 0, 600, 520}, false}},
       std::nullopt,
       72,
       98,
       {72, 98, kWidth, kHeight}},  // 72 + 493 <= 600 and 98 + 390 <= 520: it fits as asked
      {"spanning two monitors: pulled back onto the primary",
       {{{0, 0, 520, 768}, true}, {{520, 0, 1024, 768}, false}},
       std::nullopt,
       72,
       98,
       {27, 98, kWidth, kHeight}},
      {"the work area clipped to the primary (it spans the whole screen)",
       {{{1024, 0, 500, 768}, true}, {{0, 0, 1024, 768}, false}},
       Rect{0, 0, 1524, 740},
       72,
       98,
       {1031, 98, kWidth, kHeight}},
      {"a work area that misses the primary is none",
       {{{1024, 0, 500, 400}, true}, {{0, 0, 1024, 768}, false}},
       Rect{0, 0, 1024, 768},
       72,
       98,
       {1031, 10, kWidth, kHeight}},
      {"a primary left of and above the origin",
       {{{-800, -600, 800, 600}, true}, {{0, 0, 1024, 768}, false}},
       std::nullopt,
       72,
       98,
       {-728, -502, kWidth, kHeight}},
      {"at scale 2 the place and size are 2s",
       {{{0, 200, 1920, 1080}, true}},
       std::nullopt,
       144,
       196,
       {144, 396, 986, 780}},
      // The frame counts: a title bar of 30 and borders of 4.
      {"a frame that fits leaves the client area as asked",
       {{{0, 0, 1024, 768}, true}},
       std::nullopt,
       72,
       98,
       {72, 98, kWidth, kHeight},
       {4, 4, 30, 4}},
      {"a primary smaller than the frame: the title bar at the work area's top",
       {{{0, 0, 400, 300}, true}, {{400, 0, 1024, 768}, false}},
       Rect{0, 24, 1424, 744},
       72,
       98,
       {4, 54, kWidth, kHeight},
       {4, 4, 30, 4}},
      {"a client area that fits but whose border spans two monitors",
       {{{0, 0, 567, 768}, true}, {{567, 0, 1024, 768}, false}},
       std::nullopt,
       72,
       98,
       {70, 98, kWidth, kHeight},
       {4, 4, 30, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size asked for comes from the expected rectangle, so the comparison also checks that
    // placing never resizes the window, even on a primary too small for it.
    const std::int64_t width = c.place.w;
    const std::int64_t height = c.place.h;
    EXPECT_EQ(placeOnMonitors(c.monitors, c.workArea, c.offsetX, c.offsetY, width, height, c.frame),
              c.place);
  }
}

}  // namespace
}  // namespace zv::x11

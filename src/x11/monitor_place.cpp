// The window's place on a screen of several monitors (x11/monitor_place.h).
#include "x11/monitor_place.h"

#include <algorithm>

namespace zv::x11 {
namespace {

bool contains(const Rect& outer, const Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() &&
         inner.bottom() <= outer.bottom();
}

// `offset` from `start`, kept as far as `room` (the work area's length) leaves space for
// `length`; at the start where the length does not fit at all.
std::int64_t keptOffset(std::int64_t start, std::int64_t room, std::int64_t offset,
                        std::int64_t length) {
  return start + std::clamp<std::int64_t>(offset, 0, std::max<std::int64_t>(0, room - length));
}

}  // namespace

Rect placeOnMonitors(std::span<const Monitor> monitors, std::optional<Rect> workArea,
                     std::int64_t offsetX, std::int64_t offsetY, std::int64_t width,
                     std::int64_t height, FrameExtents frame) {
  if (monitors.empty()) return Rect{offsetX, offsetY, width, height};
  const auto marked =
      std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  const Rect primary = (marked != monitors.end() ? *marked : monitors.front()).area;
  const Rect asked{primary.x + offsetX, primary.y + offsetY, width, height};
  const std::int64_t frameWidth = frame.left + width + frame.right;
  const std::int64_t frameHeight = frame.top + height + frame.bottom;
  const Rect framed{asked.x - frame.left, asked.y - frame.top, frameWidth, frameHeight};
  if (std::any_of(monitors.begin(), monitors.end(),
                  [&](const Monitor& m) { return contains(m.area, framed); }))
    return asked;
  Rect room = primary;
  if (workArea) {
    const Rect clipped = intersect(*workArea, primary);
    if (!clipped.empty()) room = clipped;
  }
  return Rect{keptOffset(room.x, room.w, offsetX - frame.left, frameWidth) + frame.left,
              keptOffset(room.y, room.h, offsetY - frame.top, frameHeight) + frame.top, width,
              height};
}

}  // namespace zv::x11

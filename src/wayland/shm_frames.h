// The bookkeeping of the Wayland backend's two shared-memory buffers, free of Wayland types so
// that the unit tests can drive it: which buffer may be written (never one the compositor still
// holds), what each one lacks of the current frame, and what the next commit must damage. All of
// it in frame (game) pixels; the buffers' own pixels may be a whole scale larger.
//
// Who calls it: src/wayland/shm_buffers.cpp, after each handler and when the compositor releases
// a buffer.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "draw/framebuffer.h"

namespace zv::wayland {

// Rectangles of the frame, kept few: past kMaxAreas they become their bounding box, so a
// buffer that stays held for long (a hidden window) costs one rectangle, not one per event.
class AreaList {
 public:
  static constexpr std::size_t kMaxAreas = 16;

  void add(const Rect& area) {
    if (area.empty()) return;
    if (areas_.size() < kMaxAreas) {
      areas_.push_back(area);
      return;
    }
    Rect all = area;
    for (const Rect& a : areas_) all = unite(all, a);
    areas_.assign(1, all);
  }
  void clear() { areas_.clear(); }
  bool empty() const { return areas_.empty(); }
  const std::vector<Rect>& areas() const { return areas_; }

 private:
  std::vector<Rect> areas_;
};

// Two buffers the compositor shows in turn. A commit hands one to the compositor, which holds it
// until it sends the buffer's release; meanwhile the other is written. Each buffer keeps the
// areas the frame changed in since it was last brought up to date, so only those are copied
// into it before its next commit.
class BufferSync {
 public:
  static constexpr int kCount = 2;

  // Buffers just made for a frame of `bounds`: neither is held, both lack all of it, and the
  // first commit damages all of it.
  explicit BufferSync(const Rect& bounds) {
    for (AreaList& s : stale_) s.add(bounds);
    damage_.add(bounds);
  }

  // The frame changed in `area` (already inside the frame).
  void changed(const Rect& area) {
    for (AreaList& s : stale_) s.add(area);
    damage_.add(area);
  }

  // True when the frame has changed since the last commit.
  bool pending() const { return !damage_.empty(); }

  // A buffer the compositor does not hold, or -1 when it holds both. Where both are free, the
  // one committed last, which lacks the least.
  int freeBuffer() const {
    if (!held_[last_]) return last_;
    const int other = 1 - last_;
    return held_[other] ? -1 : other;
  }

  // What buffer `i` lacks of the current frame: copy these areas into it before commit(i).
  const AreaList& stale(int i) const { return stale_[i]; }

  // Buffer `i` (free, its stale areas copied) now holds the current frame and goes to the
  // compositor. Returns the areas this commit damages: all that changed since the last one.
  AreaList commit(int i) {
    stale_[i].clear();
    held_[i] = true;
    last_ = i;
    return std::exchange(damage_, AreaList{});
  }

  // The compositor released buffer `i`: it may be written again.
  void released(int i) { held_[i] = false; }

 private:
  std::array<AreaList, kCount> stale_;
  std::array<bool, kCount> held_{};
  AreaList damage_;
  int last_ = 0;
};

}  // namespace zv::wayland

// The window's pixels on Wayland: two wl_shm buffers the compositor shows in turn, the frame drawn
// into them itself at scale 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "draw/framebuffer.h"
#include "platform/platform.h"
#include "wayland/shm_frames.h"

struct wl_buffer;
struct wl_shm;
struct wl_surface;

namespace zv::wayland {

class ShmBuffers {
 public:
  // Two XRGB8888 buffers of bufferWidth x bufferHeight pixels for a frame of `width` x `height`
  // pixels at `scale` buffer pixels per frame pixel, in one memfd-backed pool; at most `scale`
  // times the frame: the blocks the buffer's right and bottom edges cut are written in part (a
  // buffer of exactly a surface's device pixels at a fractional scale). Null, errno set, when
  // the memory cannot be had.
  static std::unique_ptr<ShmBuffers> create(wl_shm* shm, int width, int height, int scale,
                                            int bufferWidth, int bufferHeight);
  ~ShmBuffers();
  ShmBuffers(const ShmBuffers&) = delete;
  ShmBuffers& operator=(const ShmBuffers&) = delete;

  // True when buffers of bufferWidth x bufferHeight show a frame of width x height at `scale`
  // 1:1: the frame is then drawn into each buffer itself, and the host keeps none of its own.
  static bool drawsDirectly(int width, int height, int scale, int bufferWidth, int bufferHeight) {
    return scale == 1 && bufferWidth == width && bufferHeight == height;
  }

  int scale() const { return scale_; }
  int bufferWidth() const { return bufferWidth_; }
  int bufferHeight() const { return bufferHeight_; }

  // The frame changed in `areas` (clipped here to the buffers' size).
  void changed(const std::vector<Rect>& areas);
  // True when there is something to show that the last commit did not.
  bool pending() const { return sync_.pending(); }

  // Brings a buffer the compositor does not hold up to date in the areas it lacks, drawn there
  // by the host (drawsDirectly) or written as blocks of the host's frame, and attaches it to
  // `surface` with the damage since the last commit (in buffer pixels, wl_surface v4, where
  // `damageBuffer`, else in surface pixels). The caller commits. False, attaching nothing, while
  // the compositor holds both buffers; a release event makes one free again.
  bool attach(const platform::Host& host, wl_surface* surface, bool damageBuffer);

 private:
  struct Slot {
    ShmBuffers* owner = nullptr;
    int index = 0;
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
  };
  ShmBuffers(int width, int height, int scale, int bufferWidth, int bufferHeight)
      : width_(width),
        height_(height),
        scale_(scale),
        bufferWidth_(bufferWidth),
        bufferHeight_(bufferHeight),
        sync_(Rect{0, 0, width, height}) {}
  static void onRelease(void* data, wl_buffer* buffer);

  int width_;
  int height_;
  int scale_;
  int bufferWidth_;
  int bufferHeight_;
  void* memory_ = nullptr;
  std::size_t bytes_ = 0;
  std::array<Slot, BufferSync::kCount> slots_{};
  BufferSync sync_;
};

}  // namespace zv::wayland

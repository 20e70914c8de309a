// Wayland backend, its pixels: the frame goes to the compositor through two wl_shm buffers in
// one memfd pool, shown in turn. A buffer is written only while the compositor does not hold it
// (between its wl_buffer.release and the next commit that hands it over); each buffer is brought
// up to date in only the areas the frame changed in since it was last written, and each commit
// damages only what changed since the one before (wl_surface.damage_buffer). At scale 1 the
// renderer draws those areas into the buffer itself, from the scene as it is now, so nothing is
// carried over from the other buffer and the game keeps no frame of its own; at a larger scale
// they are written as blocks of the game's frame.
//
// LIMITATIONS:
//   - While the compositor holds both buffers, nothing is shown; the changes wait (as one
//     bounding box past 16 areas) for the next release. No third buffer is made.
//   - XRGB8888 only, the one format every compositor must offer besides ARGB8888.
//   - Each frame pixel is a block of `scale` x `scale` buffer pixels (zv::writeScaledXrgb); a
//     buffer may be narrower or lower than the blocks by less than one (the surface's device
//     pixels at a fractional scale), the cut blocks written in part. Damage in surface pixels
//     (before wl_surface v4) is right at whole buffer scales only.
// DEPENDENCIES: libwayland-client (wl_shm, wl_buffer, wl_surface); Linux (memfd_create); zv_draw
//   (writeScaledXrgb), the host's drawFrame at scale 1.
#include "wayland/shm_buffers.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>

#include "draw/scaled_xrgb.h"

namespace zv::wayland {

void ShmBuffers::onRelease(void* data, wl_buffer*) {
  Slot* slot = static_cast<Slot*>(data);
  slot->owner->sync_.released(slot->index);
}

std::unique_ptr<ShmBuffers> ShmBuffers::create(wl_shm* shm, int width, int height, int scale,
                                               int bufferWidth, int bufferHeight) {
  // The compositor no longer reads the buffer: it may be written again.
  static constexpr wl_buffer_listener kListener = {.release = &ShmBuffers::onRelease};
  std::unique_ptr<ShmBuffers> b(new ShmBuffers(width, height, scale, bufferWidth, bufferHeight));
  const auto rows = static_cast<std::size_t>(bufferHeight);
  const std::size_t one = static_cast<std::size_t>(b->bufferWidth_) * rows * 4;
  b->bytes_ = one * BufferSync::kCount;
  const int fd = memfd_create("zozu-velko-frame", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(b->bytes_)) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  void* memory = mmap(nullptr, b->bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  b->memory_ = memory;
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(b->bytes_));
  close(fd);  // the pool keeps the memory; the mapping keeps it for us
  for (int i = 0; i < BufferSync::kCount; ++i) {
    Slot& slot = b->slots_[static_cast<std::size_t>(i)];
    slot.owner = b.get();
    slot.index = i;
    slot.pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(memory) +
                                                   one * static_cast<std::size_t>(i));
    slot.buffer = wl_shm_pool_create_buffer(
        pool, static_cast<std::int32_t>(one * static_cast<std::size_t>(i)),
        static_cast<std::int32_t>(static_cast<std::size_t>(b->bufferWidth_)),
        static_cast<std::int32_t>(rows),
        static_cast<std::int32_t>(static_cast<std::size_t>(b->bufferWidth_) * 4),
        WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(slot.buffer, &kListener, &slot);
  }
  wl_shm_pool_destroy(pool);  // the buffers keep what they need of it
  return b;
}

ShmBuffers::~ShmBuffers() {
  for (Slot& slot : slots_)
    if (slot.buffer != nullptr) wl_buffer_destroy(slot.buffer);
  if (memory_ != nullptr) munmap(memory_, bytes_);
}

void ShmBuffers::changed(const std::vector<Rect>& areas) {
  const Rect bounds{0, 0, width_, height_};
  for (const Rect& a : areas) sync_.changed(intersect(a, bounds));
}

bool ShmBuffers::attach(const platform::Host& host, wl_surface* surface, bool damageBuffer) {
  const int i = sync_.freeBuffer();
  if (i < 0) return false;
  Slot& slot = slots_[static_cast<std::size_t>(i)];
  const XrgbImage image{reinterpret_cast<std::uint8_t*>(slot.pixels), bufferWidth_, bufferHeight_,
                        static_cast<std::size_t>(bufferWidth_) * 4};
  const bool direct = drawsDirectly(width_, height_, scale_, bufferWidth_, bufferHeight_);
  for (const Rect& area : sync_.stale(i).areas()) {
    if (direct)
      host.drawFrame(area, image);
    else
      writeScaledXrgb(host.frame(), area, scale_, image);
  }
  const AreaList damage = sync_.commit(i);
  wl_surface_attach(surface, slot.buffer, 0, 0);
  const Rect frame{0, 0, width_, height_};
  for (const Rect& area : damage.areas()) {
    const Rect r =
        damageBuffer ? scaledArea(area, frame, scale_, bufferWidth_, bufferHeight_) : area;
    if (r.empty()) continue;
    const auto add = damageBuffer ? wl_surface_damage_buffer : wl_surface_damage;
    add(surface, static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y),
        static_cast<std::int32_t>(r.w), static_cast<std::int32_t>(r.h));
  }
  return true;
}

}  // namespace zv::wayland

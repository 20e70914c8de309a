// The X11 backend's pixels (x11/frame_image.h): choosing the visual, the image in a MIT-SHM
// segment or ordinary memory, the frame drawn into it (or its blocks converted), and the areas
// sent.
#include "x11/frame_image.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdint>
#include <cstdlib>

namespace zv::x11 {
namespace {

int bitsPerPixelOf(Display* d, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
  int bits = 0;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  if (formats != nullptr) XFree(formats);
  return bits;
}

bool usable(const XVisualInfo& v, int bitsPerPixel) {
  return v.c_class == TrueColor &&
         supported(PixelLayout{static_cast<std::uint32_t>(v.red_mask),
                               static_cast<std::uint32_t>(v.green_mask),
                               static_cast<std::uint32_t>(v.blue_mask), bitsPerPixel, false});
}

}  // namespace

VisualChoice chooseVisual(Display* d) {
  const int screen = DefaultScreen(d);
  XVisualInfo wanted{};
  wanted.screen = screen;
  wanted.c_class = TrueColor;
  int count = 0;
  XVisualInfo* infos = XGetVisualInfo(d, VisualScreenMask | VisualClassMask, &wanted, &count);
  VisualChoice best;
  const VisualID defaultId = XVisualIDFromVisual(DefaultVisual(d, screen));
  for (int i = 0; i < count; ++i) {
    const int bits = bitsPerPixelOf(d, infos[i].depth);
    if (!usable(infos[i], bits) || infos[i].depth > 30) continue;
    if (infos[i].visualid == defaultId) {
      best = {infos[i].visual, infos[i].depth, bits};
      break;
    }
    if (infos[i].depth > best.depth) best = {infos[i].visual, infos[i].depth, bits};
  }
  if (infos != nullptr) XFree(infos);
  return best;
}

FrameImage::~FrameImage() {
  release();
}

void FrameImage::release() {
  if (image_ == nullptr) return;
  if (shared_) {
    XShmDetach(d_, &shm_);
    shmdt(shm_.shmaddr);
  }
  XDestroyImage(image_);  // frees the pixels of an unshared image too
  image_ = nullptr;
  shm_ = XShmSegmentInfo{};
  shared_ = false;
  lastPut_ = 0;
}

bool FrameImage::create(bool tryShared, int width, int height) {
  const VisualChoice& v = visual_;
  if (tryShared) {
    image_ = XShmCreateImage(d_, v.visual, static_cast<unsigned>(v.depth), ZPixmap, nullptr, &shm_,
                             static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image_ != nullptr) {
      const std::size_t bytes =
          static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height);
      shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      if (shm_.shmid >= 0) {
        shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        if (shm_.shmaddr != reinterpret_cast<char*>(-1)) {
          image_->data = shm_.shmaddr;
          shm_.readOnly = True;
          XShmAttach(d_, &shm_);
          XSync(d_, False);
          // The server attached it when the segment counts two attaches: ours and its own.
          shmid_ds info{};
          const bool attached = shmctl(shm_.shmid, IPC_STAT, &info) == 0 && info.shm_nattch >= 2;
          // Marked for removal now, the segment goes when the last attach does, even after
          // a crash.
          shmctl(shm_.shmid, IPC_RMID, nullptr);
          if (attached) {
            shared_ = true;
            return true;
          }
          shmdt(shm_.shmaddr);
        } else {
          shmctl(shm_.shmid, IPC_RMID, nullptr);
        }
      }
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
      shm_ = XShmSegmentInfo{};
    }
  }
  const int bytesPerPixel = v.bitsPerPixel / 8;
  const std::size_t bytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height * bytesPerPixel);
  char* pixels = static_cast<char*>(std::calloc(bytes, 1));
  if (pixels == nullptr) return false;
  image_ = XCreateImage(d_, v.visual, static_cast<unsigned>(v.depth), ZPixmap, 0, pixels,
                        static_cast<unsigned>(width), static_cast<unsigned>(height), v.bitsPerPixel,
                        width * bytesPerPixel);
  if (image_ == nullptr) {
    std::free(pixels);
    return false;
  }
  return true;
}

PixelLayout FrameImage::layout() const {
  // Every image of the display has the server's image byte order and the bits per pixel of the
  // visual's depth (XCreateImage and XShmCreateImage take both from the connection), so the
  // layout is known before the first image is made.
  const bool imageLittle = ImageByteOrder(d_) == LSBFirst;
  constexpr bool hostLittle = std::endian::native == std::endian::little;
  return PixelLayout{static_cast<std::uint32_t>(visual_.visual->red_mask),
                     static_cast<std::uint32_t>(visual_.visual->green_mask),
                     static_cast<std::uint32_t>(visual_.visual->blue_mask), visual_.bitsPerPixel,
                     imageLittle != hostLittle};
}

bool FrameImage::resize(int width, int height) {
  const bool shared = shared_;
  release();
  return create(shared, width, height);
}

bool FrameImage::drawsDirectly(int scale) const {
  return scale == 1 && xrgbMemory(layout());
}

std::vector<Rect> FrameImage::update(const platform::Host& host, const std::vector<Rect>& areas,
                                     int scale) {
  std::vector<Rect> written;
  // No image at the window's new size (out of memory), or nothing changed.
  if (areas.empty() || image_ == nullptr) return written;
  // The server may still be reading the shared pixels of the last put: make sure it is done.
  if (shared_ && lastPut_ != 0 && XLastKnownRequestProcessed(d_) < lastPut_) XSync(d_, False);
  auto* pixels = reinterpret_cast<std::uint8_t*>(image_->data);
  const auto bytesPerLine = static_cast<std::size_t>(image_->bytes_per_line);
  if (drawsDirectly(scale)) {
    const XrgbImage image{pixels, image_->width, image_->height, bytesPerLine};
    for (const Rect& area : areas) {
      const Rect r = scaledArea(area, host.frameBounds(), 1, image.width, image.height);
      if (r.empty()) continue;
      host.drawFrame(r, image);
      written.push_back(r);
    }
    return written;
  }
  for (const Rect& area : areas) {
    const Rect r = converter_.toPixels(host.frame(), area, scale, pixels, bytesPerLine,
                                       image_->width, image_->height);
    if (!r.empty()) written.push_back(r);
  }
  return written;
}

void FrameImage::send(Window window, GC gc, const std::vector<Rect>& areas) {
  if (image_ == nullptr) return;
  const Rect bounds{0, 0, image_->width, image_->height};
  for (const Rect& area : areas) {
    const Rect r = intersect(area, bounds);
    if (r.empty()) continue;
    presented_ = true;
    const int x = static_cast<int>(r.x);
    const int y = static_cast<int>(r.y);
    const auto w = static_cast<unsigned>(r.w);
    const auto h = static_cast<unsigned>(r.h);
    if (shared_) {
      lastPut_ = NextRequest(d_);
      XShmPutImage(d_, window, gc, image_, x, y, x, y, w, h, False);
    } else {
      XPutImage(d_, window, gc, image_, x, y, x, y, w, h);
    }
  }
}

}  // namespace zv::x11

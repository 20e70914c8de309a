// The X11 backend's pixels: the visual the window uses, and the image the frame is drawn or
// converted into and sent from, in a MIT-SHM segment where the server can attach one (XPutImage
// elsewhere).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <vector>

#include "draw/framebuffer.h"
#include "platform/platform.h"
#include "x11/pixel_format.h"

namespace zv::x11 {

// The visual the window uses and how its pixels are laid out in an image.
struct VisualChoice {
  Visual* visual = nullptr;  // null: the screen has none the backend can fill
  int depth = 0;
  int bitsPerPixel = 0;
};

// The screen's default visual when its pixels can be converted to, else the deepest TrueColor
// visual of at most 30 bits that can.
VisualChoice chooseVisual(Display* d);

// The image of the window's size in device pixels, and the converter of the frame's pixels into
// its layout. Who calls it: the start makes it before the window, to know the layout; the loop
// brings each handler's changed areas up to date in it, sends them, and resizes it with the
// window.
class FrameImage {
 public:
  // `visual` is one chooseVisual found, whose layout the converter takes (usable).
  FrameImage(Display* d, const VisualChoice& visual)
      : d_(d), visual_(visual), converter_(layout()) {}
  ~FrameImage();
  FrameImage(const FrameImage&) = delete;
  FrameImage& operator=(const FrameImage&) = delete;

  // Makes the image `width` x `height`: shared when `tryShared` and the server attaches the
  // segment (it can only if it runs on this machine), else in ordinary memory. False when the
  // memory cannot be had.
  bool create(bool tryShared, int width, int height);
  // The layout of the image's pixels, known before the first image is made: its visual's
  // masks, bits per pixel and the server's byte order.
  PixelLayout layout() const;
  // The image at the window's new size, shared as before; false, with no image, when the memory
  // cannot be had.
  bool resize(int width, int height);

  // False while there is no image (the memory for the window's new size could not be had).
  bool exists() const { return image_ != nullptr; }
  // The image's size in device pixels, 0 x 0 while there is none.
  int width() const { return image_ != nullptr ? image_->width : 0; }
  int height() const { return image_ != nullptr ? image_->height : 0; }

  // True when the frame is drawn into the image itself at `scale`: at s = 1 into an image whose
  // pixels lie as an XrgbImage's (xrgbMemory), where the host then keeps no frame of its own.
  bool drawsDirectly(int scale) const;

  // Brings the image up to date in the host's changed areas, once the server has read the
  // shared pixels it was last sent: drawn there directly (drawsDirectly), else the s x s blocks
  // of the host's frame converted into the visual's layout. Returns the image areas written.
  std::vector<Rect> update(const platform::Host& host, const std::vector<Rect>& areas, int scale);

  // Sends areas of the image (device pixels, already current) to `window` with `gc`.
  void send(Window window, GC gc, const std::vector<Rect>& areas);
  // True once an area has been sent: the first frame is out.
  bool presented() const { return presented_; }

 private:
  void release();

  Display* d_;
  VisualChoice visual_;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shared_ = false;
  // The request that last sent the shared pixels; they may not change until the server has
  // read them (an event or reply it sent afterwards carries this request's number or later).
  unsigned long lastPut_ = 0;
  PixelConverter converter_;  // for the visual's layout
  bool presented_ = false;
};

}  // namespace zv::x11

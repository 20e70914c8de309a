// The floor the game's X11 figures are measured against: the least a program can do to show the
// same window and take the same typing. Bare Xlib and MIT-SHM: it opens the 493 x 390 window at
// (72, 98) with the game's caption and _NET_WM_PID, shows a start frame read from a 24-bit BMP
// (zozu-replay's shot of the start scene), reads each KeyPress with XLookupString and, on every
// 90 ms tick after keys came, puts one changed rectangle (the character's size) with
// XShmPutImage. One poll() loop on the connection. Nothing else: no game, no renderer, no
// window-manager hints beyond the name, no error handling beyond exiting. SIGTERM ends it.
//
//   zv_floor_window START.bmp
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int kWidth = 493;
constexpr int kHeight = 390;
constexpr char kCaption[] = "Zozu Velko! v0.1";
constexpr int kRectX = 60, kRectY = 220, kRectSize = 40;  // where the character stands

int fail(const char* what) {
  std::fprintf(stderr, "zv_floor_window: %s\n", what);
  return 1;
}

std::uint32_t readLe(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: zv_floor_window START.bmp");
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<unsigned char> bmp((std::istreambuf_iterator<char>(file)), {});
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return fail("not a BMP file");
  const std::uint32_t offset = readLe(bmp, 10, 4);
  const auto bmpW = static_cast<std::int32_t>(readLe(bmp, 18, 4));
  const auto bmpH = static_cast<std::int32_t>(readLe(bmp, 22, 4));
  if (bmpW != kWidth || std::abs(bmpH) != kHeight || readLe(bmp, 28, 2) != 24)
    return fail("the BMP must be 493 x 390, 24 bits per pixel");
  const std::size_t stride = (kWidth * 3 + 3) / 4 * 4;
  if (bmp.size() < offset + stride * kHeight) return fail("the BMP is truncated");

  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return fail("cannot open the X display");
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  if (DefaultDepth(d, screen) != 24 || !XShmQueryExtension(d))
    return fail("needs a 24-bit screen with MIT-SHM");

  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(d, visual, 24, ZPixmap, nullptr, &shm, kWidth, kHeight);
  shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * kHeight,
                     IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = True;
  XShmAttach(d, &shm);
  XSync(d, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);

  // The start frame into the image, in the visual's masks.
  const int rs = std::countr_zero(visual->red_mask), gs = std::countr_zero(visual->green_mask),
            bs = std::countr_zero(visual->blue_mask);
  for (int y = 0; y < kHeight; ++y) {
    const unsigned char* src = bmp.data() + offset + stride * (bmpH > 0 ? kHeight - 1 - y : y);
    auto* dst = reinterpret_cast<std::uint32_t*>(image->data + y * image->bytes_per_line);
    for (int x = 0; x < kWidth; ++x, src += 3)
      dst[x] =
          std::uint32_t{src[2]} << rs | std::uint32_t{src[1]} << gs | std::uint32_t{src[0]} << bs;
  }

  XSetWindowAttributes attrs{};
  attrs.background_pixmap = None;
  attrs.event_mask = KeyPressMask | ExposureMask;
  const Window w = XCreateWindow(d, RootWindow(d, screen), 72, 98, kWidth, kHeight, 0, 24,
                                 InputOutput, visual, CWBackPixmap | CWEventMask, &attrs);
  XStoreName(d, w, kCaption);
  const long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSizeHints hints{};
  hints.flags = PPosition | USPosition | PWinGravity;
  hints.x = 72;
  hints.y = 98;
  hints.win_gravity = StaticGravity;
  XSetWMNormalHints(d, w, &hints);
  const GC gc = XCreateGC(d, w, 0, nullptr);
  XMapWindow(d, w);
  XFlush(d);

  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(90);
  auto deadline = Clock::now() + interval;
  unsigned keys = 0;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) {
      deadline = now - deadline > interval ? now + interval : deadline + interval;
      if (keys != 0) {
        XShmPutImage(d, w, gc, image, kRectX, kRectY, kRectX, kRectY, kRectSize, kRectSize, False);
        XFlush(d);
        keys = 0;
      }
      continue;
    }
    if (XQLength(d) == 0) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      if (poll(&p, 1, static_cast<int>(ms)) <= 0 || XEventsQueued(d, QueuedAfterReading) == 0)
        continue;
    }
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == KeyPress) {
      char text[8];
      KeySym sym;
      keys += static_cast<unsigned>(XLookupString(&ev.xkey, text, sizeof text, &sym, nullptr));
    } else if (ev.type == Expose) {
      XShmPutImage(d, w, gc, image, ev.xexpose.x, ev.xexpose.y, ev.xexpose.x, ev.xexpose.y,
                   static_cast<unsigned>(ev.xexpose.width),
                   static_cast<unsigned>(ev.xexpose.height), False);
      XFlush(d);
    }
  }
}

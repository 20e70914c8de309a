/* The floor the game's X11 figures are measured against: the least a program can do to show the
 * same window and take the same typing, written in C so that no C++ runtime is loaded. Bare Xlib
 * and MIT-SHM: it opens the 493 x 390 window at (72, 98) with the game's caption and _NET_WM_PID,
 * shows a start frame read from a 24-bit BMP (zozu-replay's shot of the start scene), reads each
 * KeyPress with XLookupString and, on every 90 ms tick after keys came, puts one changed
 * rectangle (the character's size) with XShmPutImage. One poll() loop on the connection. Nothing
 * else: no game, no renderer, no window-manager hints beyond the name, no error handling beyond
 * exiting. SIGTERM ends it.
 *
 *   zv_floor_window START.bmp
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static const char kFloorName[] = "zv_floor_window";
#include "floor_common.h"

static int shift(unsigned long mask) {
  return __builtin_ctzl(mask);
}

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: zv_floor_window START.bmp");
  /* The BMP's header now, its rows straight into the image below. */
  StartBmp bmp;
  const char* bad = openStartBmp(argv[1], &bmp);
  if (bad != NULL) return fail(bad);

  Display* d = XOpenDisplay(NULL);
  if (d == NULL) return fail("cannot open the X display");
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  if (DefaultDepth(d, screen) != 24 || !XShmQueryExtension(d))
    return fail("needs a 24-bit screen with MIT-SHM");

  XShmSegmentInfo shm = {0};
  XImage* image = XShmCreateImage(d, visual, 24, ZPixmap, NULL, &shm, kWidth, kHeight);
  shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * kHeight, IPC_CREAT | 0600);
  shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
  shm.readOnly = True;
  XShmAttach(d, &shm);
  XSync(d, False);
  shmctl(shm.shmid, IPC_RMID, NULL);

  /* The start frame into the image, in the visual's masks. */
  bad =
      readStartFrame(&bmp, (unsigned char*)image->data, (size_t)image->bytes_per_line,
                     shift(visual->red_mask), shift(visual->green_mask), shift(visual->blue_mask));
  if (bad != NULL) return fail(bad);

  XSetWindowAttributes attrs = {0};
  attrs.background_pixmap = None;
  attrs.event_mask = KeyPressMask | ExposureMask;
  const Window w = XCreateWindow(d, RootWindow(d, screen), 72, 98, kWidth, kHeight, 0, 24,
                                 InputOutput, visual, CWBackPixmap | CWEventMask, &attrs);
  XStoreName(d, w, kCaption);
  const long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  (const unsigned char*)&pid, 1);
  XSizeHints hints = {0};
  hints.flags = PPosition | USPosition | PWinGravity;
  hints.x = 72;
  hints.y = 98;
  hints.win_gravity = StaticGravity;
  XSetWMNormalHints(d, w, &hints);
  const GC gc = XCreateGC(d, w, 0, NULL);
  XMapWindow(d, w);
  XFlush(d);

  int64_t deadline = nowMs() + kIntervalMs;
  unsigned keys = 0;
  for (;;) {
    const int64_t now = nowMs();
    if (now >= deadline) {
      nextTick(&deadline, now);
      if (keys != 0) {
        XShmPutImage(d, w, gc, image, kRectX, kRectY, kRectX, kRectY, kRectSize, kRectSize, False);
        XFlush(d);
        keys = 0;
      }
      continue;
    }
    if (XQLength(d) == 0) {
      struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
      if (poll(&p, 1, (int)(deadline - now)) <= 0 || XEventsQueued(d, QueuedAfterReading) == 0)
        continue;
    }
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == KeyPress) {
      char text[8];
      KeySym sym;
      keys += (unsigned)XLookupString(&ev.xkey, text, sizeof text, &sym, NULL);
    } else if (ev.type == Expose) {
      XShmPutImage(d, w, gc, image, ev.xexpose.x, ev.xexpose.y, ev.xexpose.x, ev.xexpose.y,
                   (unsigned)ev.xexpose.width, (unsigned)ev.xexpose.height, False);
      XFlush(d);
    }
  }
}

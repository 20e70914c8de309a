// The X11 backend's loop (x11/loop.h): waiting in poll() on the X connection and a signalfd until
// the tick's deadline, each X event translated into what it means for the window, the image and
// the game, and each handler's changes drawn or converted into the image, sent and flushed.
#include "x11/loop.h"

#include <X11/Xutil.h>
#include <poll.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/event_loop.h"
#include "platform/scale.h"

namespace zv::x11 {

int Loop::run() {
  // The start frame goes into the image now; the first Expose sends it.
  update(host_.takeChangedAreas());
  return platform::runEventLoop(*this, host_, tickInterval_);
}

void Loop::present(const Framebuffer&, const std::vector<Rect>& areas) {
  if (!areas.empty()) {
    send(update(areas));
    flush();
  }
  if (!keyboard_.tried() && image_.presented() && exitCode_ < 0) keyboard_.setUp();
  // Sent after the frame, on the same connection: the server draws the frame before a launcher
  // hears that the start is over.
  if (image_.presented() && window_.frameShown()) flush();
}

bool Loop::pending() {
  Display* d = c_.display();
  if (XQLength(d) == 0 && NextRequest(d) != flushedUpTo_) flush();
  return XQLength(d) != 0;
}

void Loop::wait(int timeoutMs) {
  pollfd fds[2] = {{ConnectionNumber(c_.display()), POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) <= 0) return;
  if (fds[1].revents != 0) {
    exitCode_ = 0;
    return;
  }
  if (fds[0].revents != 0) XEventsQueued(c_.display(), QueuedAfterReading);
}

void Loop::dispatch(platform::Host&) {
  XEvent ev;
  XNextEvent(c_.display(), &ev);
  handle(ev);
}

// The one place X events become Host calls, and the window's and the keyboard's news.
void Loop::handle(XEvent& ev) {
  if (scaleSources_.changedBy(ev)) rescale(scaleSources_.scale());
  const Window window = window_.id();
  switch (ev.type) {
    case KeyPress:
      window_.playerBegan();  // the player has begun: the window stays where it is
      keyboard_.typed(ev.xkey, [this](std::uint16_t code) { host_.onCharacter(code); });
      break;
    case Expose:  // in device pixels, as the image is
      send({Rect{ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height}});
      break;
    case ConfigureNotify:
      if (ev.xconfigure.window != window) break;
      resize(ev.xconfigure.width, ev.xconfigure.height);
      window_.configured(ev.xconfigure.x, ev.xconfigure.y, ev.xconfigure.width,
                         ev.xconfigure.height, ev.xconfigure.send_event != 0);
      break;
    case ReparentNotify:
      if (ev.xreparent.window == window)
        window_.reparented(ev.xreparent.parent, ev.xreparent.x, ev.xreparent.y);
      break;
    case MapNotify:
      if (ev.xmap.window == window) window_.wasMapped();
      break;
    case UnmapNotify:
      if (ev.xunmap.window == window) window_.wasUnmapped();
      break;
    case PropertyNotify:
      if (ev.xproperty.window == window)
        window_.propertyChanged(ev.xproperty.atom, ev.xproperty.state == PropertyNewValue);
      break;
    case DestroyNotify:
      if (ev.xdestroywindow.window != window) break;
      window_.destroyed();
      // Another client that destroys the window (xdotool windowclose) closes it: the server
      // unmaps a mapped window it is asked to destroy, so its UnmapNotify came first. A window
      // destroyed while still mapped went with an ancestor: the frame of a window manager that
      // ended without giving the window back (weston's, killed with its Xwayland): a loss.
      // The server that let that happen is going too, as a rule: the game ends at once, as
      // when the connection breaks, with its one line.
      if (!window_.mapped()) {
        exitCode_ = 0;
        break;
      }
      std::fputs("zozu-velko: the window manager ended and took the window with it\n", stderr);
      std::_Exit(1);
    case ClientMessage:
      if (ev.xclient.message_type == c_.atom(kWmProtocols) && ev.xclient.format == 32) {
        const Atom protocol = static_cast<Atom>(ev.xclient.data.l[0]);
        if (protocol == c_.atom(kWmDeleteWindow)) exitCode_ = 0;
        if (protocol == c_.atom(kNetWmPing)) {
          // The window manager asks whether the program still answers: send it back.
          ev.xclient.window = c_.root();
          XSendEvent(c_.display(), c_.root(), False,
                     SubstructureNotifyMask | SubstructureRedirectMask, &ev);
        }
      }
      break;
    default:  // MappingNotify and the XKB extension's events
      keyboard_.noteChange(ev);
      break;
  }
}

// The desktop's scale is now `scale`: the window asks for its size at it, and the whole client
// is drawn again at the new scale at once, at the window's present size (its new size follows in
// a ConfigureNotify, if the window manager grants it). The game's state and its frame's content
// stay.
void Loop::rescale(int scale) {
  if (!window_.rescale(scale)) return;
  // At s = 1 the frame may be drawn into the image itself; at other scales the host keeps it,
  // taken up after the resize so that the whole frame is drawn once, at its new size.
  const bool keep = !image_.drawsDirectly(window_.scale());
  if (!keep) host_.keepFrame(false);
  if (image_.exists())
    host_.onResize(platform::gamePixels(image_.width(), scale),
                   platform::gamePixels(image_.height(), scale));
  if (keep) host_.keepFrame(true);
}

// The image follows the window's size (device pixels) both ways, and the frame follows it in
// game pixels: a window enlarged to many times the screen and restored gives that memory back.
void Loop::resize(int width, int height) {
  const Rect frame = host_.frameBounds();
  const int scale = window_.scale();
  const int frameWidth = platform::gamePixels(width, scale);
  const int frameHeight = platform::gamePixels(height, scale);
  const bool imageFits = image_.exists() && width == image_.width() && height == image_.height();
  if (imageFits && frameWidth == frame.w && frameHeight == frame.h) return;
  if (!imageFits && !image_.resize(width, height)) {
    std::fputs("zozu-velko: out of memory for the window's image\n", stderr);
    exitCode_ = 1;
    return;
  }
  host_.onResize(frameWidth, frameHeight);  // the whole frame is now a changed area
}

// Brings the image up to date in the frame's changed areas; returns the image areas written.
std::vector<Rect> Loop::update(const std::vector<Rect>& areas) {
  return image_.update(host_, areas, window_.scale());
}

// Sends areas of the image (device pixels, already current) to the window.
void Loop::send(const std::vector<Rect>& areas) {
  if (!window_.gone()) image_.send(window_.id(), window_.gc(), areas);
}

// Sends the requests made so far. While libxcb writes it also reads what the server has sent
// meanwhile, into a queue of its own, where the loop's poll() cannot see it: the loop would
// wait for the next tick with an Expose (the first frame) or a key press unhandled. XFlush
// sends, then moves such events into Xlib's queue (XQLength). XEventsQueued(QueuedAfterFlush)
// would not do: with events in Xlib's queue already it returns at once, sending nothing (a
// large request, such as the icons of a new scale, is sent part way and reads an event
// meanwhile; the resize after it stayed unsent while the game rested).
void Loop::flush() {
  XFlush(c_.display());
  flushedUpTo_ = NextRequest(c_.display());
}

}  // namespace zv::x11

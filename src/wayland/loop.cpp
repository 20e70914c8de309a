// The Wayland backend's loop (wayland/client.h): waiting in poll() on the compositor's socket and
// a signalfd, with the tick and the key repeat as deadlines; each event translated into Host
// calls; and the frame laid out at the compositor's scale, whole or fractional, in new buffers.
#include <errno.h>
#include <poll.h>

#include <cstdio>
#include <cstring>

#include "platform/event_loop.h"
#include "platform/scale.h"
#include "wayland/buffer_scale.h"
#include "wayland/client.h"

namespace zv::wayland {

void Client::present(const Framebuffer&, const std::vector<Rect>& areas) {
  if (buffers_ == nullptr) return;
  buffers_->changed(areas);
  if (!configured_) return;
  wl_surface* surface = w_.surface();
  if (buffers_->pending() &&
      buffers_->attach(host_, surface,
                       wl_surface_get_version(surface) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION))
    commitWanted_ = true;
  if (!commitWanted_) return;
  wl_surface_commit(surface);
  commitWanted_ = false;
  if (firstFrameShown_) return;
  // The commit just made maps the window: now it can be activated. GLib 2.74 launches
  // (GNOME Shell 43's) pass the token as DESKTOP_STARTUP_ID alone, which GTK on Wayland hands
  // to xdg-activation too.
  firstFrameShown_ = true;
  w_.activate(g_, !config_.activationToken.empty() ? config_.activationToken : config_.startupId);
}

bool Client::pending() {
  if (in_.repeat().due(Clock::now())) return true;
  if (reading_) return false;
  if (wl_display_prepare_read(g_.display()) != 0) return true;
  reading_ = true;
  return false;
}

void Client::wait(int timeoutMs) {
  wl_display* d = g_.display();
  if (!reading_ && wl_display_prepare_read(d) != 0) return;  // events came meanwhile
  reading_ = false;
  bool writing = false;
  if (wl_display_flush(d) < 0) {
    if (errno == EAGAIN) {
      writing = true;  // the socket is full: wait until it takes more
    } else if (errno != EPIPE) {
      wl_display_cancel_read(d);
      failedWhileRunning(d);
    }
    // EPIPE: the compositor has gone; what it sent last (a protocol error, say) is still
    // to be read, and the poll below sees the hang-up.
  }
  const int repeat = in_.repeat().waitMs(Clock::now());
  if (repeat >= 0 && (timeoutMs == platform::kNoDeadline || repeat < timeoutMs)) timeoutMs = repeat;
  pollfd fds[2] = {{wl_display_get_fd(d), static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0},
                   {signals_->fd(), POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) < 0) {
    wl_display_cancel_read(d);
    if (errno == EINTR) return;
    std::perror("zozu-velko: poll");
    exitCode_ = 1;
    return;
  }
  if (fds[1].revents != 0) {
    wl_display_cancel_read(d);
    if (exitCode_ < 0) exitCode_ = 0;
    return;
  }
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    if (wl_display_read_events(d) < 0) failedWhileRunning(d);
  } else {
    wl_display_cancel_read(d);
  }
}

void Client::dispatch(platform::Host&) {
  const auto now = Clock::now();
  KeyRepeat& repeat = in_.repeat();
  if (repeat.due(now)) {
    handle(Event{.kind = Event::kKeyRepeat, .key = repeat.key()});
    repeat.ran(now);
    return;
  }
  if (wl_display_dispatch_pending(g_.display()) < 0) failedWhileRunning(g_.display());
}

void Client::handle(const Event& e) {
  switch (e.kind) {
    case Event::kKeyDown:
      in_.repeat().pressed(e.key, in_.keys().repeats(e.key), Clock::now());
      [[fallthrough]];
    case Event::kKeyRepeat:
      in_.keys().pressed(e.key, [this](std::uint16_t code) { host_.onCharacter(code); });
      break;
    case Event::kKeyUp:
      in_.repeat().released(e.key);
      break;
    case Event::kKeyboardLeft:
      in_.repeat().stop();
      break;
    case Event::kConfigure:
      configure(e.width, e.height);
      break;
    case Event::kClose:
      if (exitCode_ < 0) exitCode_ = 0;
      break;
    case Event::kScaleChanged:
      rescale();
      break;
    case Event::kFractionalScale:
      preferred120_ = e.scale120;
      rescale();
      break;
    case Event::kCommitWanted:
      commitWanted_ = true;
      break;
  }
}

// The first buffers: a frame of width x height at scale 1, the surface being on no output yet.
// Buffers of bufferWidth x bufferHeight for a frame of width x height in blocks of `scale`.
bool Client::makeBuffers(int width, int height, int scale, int bufferWidth, int bufferHeight) {
  buffers_.reset();
  buffers_ = ShmBuffers::create(g_.shm(), width, height, scale, bufferWidth, bufferHeight);
  if (buffers_ != nullptr) return true;
  std::fprintf(stderr, "zozu-velko: no shared memory for the window's %d x %d pixels: %s\n",
               bufferWidth, bufferHeight, std::strerror(errno));
  exitCode_ = 1;
  return false;
}

Client::Layout Client::layoutFor(Size surface) const {
  if (fractional120_ > 0) {
    // The device pixels, as the protocol rounds them for a toplevel (halves away from zero),
    // in whole blocks of the scale the DPI rule gives; the frame holds the last cut block.
    const int scale = fractionalBlockScale(fractional120_);
    const Size buffer{fractionalDevicePixels(surface.width, fractional120_),
                      fractionalDevicePixels(surface.height, fractional120_)};
    return {
        true, scale,
        Size{platform::gamePixels(buffer.width, scale), platform::gamePixels(buffer.height, scale)},
        buffer};
  }
  int scale = 1;
  if (wl_surface_get_version(w_.surface()) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
    scale = bufferScale(w_.preferredBufferScale(), out_.enteredGeometry());
  return {false, scale, surface, Size{surface.width * scale, surface.height * scale}};
}

// The window's own size: the client area, or at a fractional scale the surface just large
// enough for its blocks (fractionalLayout).
Size Client::ownSize() const {
  if (fractional120_ <= 0) return Size{config_.width, config_.height};
  const FractionalLayout l = fractionalLayout(fractional120_, config_.width, config_.height);
  return Size{l.surfaceWidth, l.surfaceHeight};
}

// The fractional scale is decided anew (wp_fractional_scale_v1's, else the outputs' modes
// against their logical sizes); where it changed, a window at its own size takes the own size
// of the new scale, and that size becomes its limits. Then the frame is laid out again.
void Client::rescale() {
  const int scale120 =
      fractionalScale120(g_.fractionalScale() != nullptr, preferred120_, w_.viewport() != nullptr,
                         out_.enteredGeometry(), out_.allGeometry());
  if (scale120 != fractional120_) {
    const bool atOwnSize = w_.size() == ownSize();
    fractional120_ = scale120;
    const Size own = ownSize();
    if (atOwnSize) w_.setSize(own);
    w_.setSizeLimits(own);
  }
  relayout();
}

// Shows the frame as layoutFor() says for the surface's size: at a whole scale s (the buffer
// scale the compositor asks for, else the largest wl_output.scale of the outputs the surface
// is on) buffers of s times the frame with wl_surface.set_buffer_scale(s); at a fractional
// scale buffers of exactly the surface's device pixels at buffer scale 1, the viewport's
// destination the surface's size. A new layout makes new buffers with the whole frame in them
// (a new frame size redraws the frame), sent with the next commit; nothing of the game changes.
void Client::relayout() {
  wl_surface* surface = w_.surface();
  if (surface == nullptr) return;
  const Size size = w_.size();
  const Layout l = layoutFor(size);
  const Rect frame = host_.frameBounds();
  const bool frameFits = frame.w == l.frame.width && frame.h == l.frame.height;
  if (frameFits && buffers_ != nullptr && buffers_->scale() == l.scale &&
      buffers_->bufferWidth() == l.buffer.width && buffers_->bufferHeight() == l.buffer.height &&
      shownFractional_ == l.fractional)
    return;
  // Buffers that show the frame 1:1 have it drawn into them: the host keeps no frame of its own,
  // and gives its memory back before the new buffers take theirs. A host that keeps its frame
  // again takes it up after the resize, so that the whole frame is drawn once, at its new size.
  const bool keep = !ShmBuffers::drawsDirectly(l.frame.width, l.frame.height, l.scale,
                                               l.buffer.width, l.buffer.height);
  if (!keep) host_.keepFrame(false);
  if (!frameFits) host_.onResize(l.frame.width, l.frame.height);
  if (keep) host_.keepFrame(true);
  if (!makeBuffers(l.frame.width, l.frame.height, l.scale, l.buffer.width, l.buffer.height)) return;
  const int bufferScale = l.fractional ? 1 : l.scale;
  if (bufferScale != sentBufferScale_) {
    wl_surface_set_buffer_scale(surface, bufferScale);
    sentBufferScale_ = bufferScale;
  }
  if (wp_viewport* viewport = w_.viewport();
      viewport != nullptr && (l.fractional || shownFractional_)) {
    if (l.fractional)
      wp_viewport_set_destination(viewport, size.width, size.height);
    else
      wp_viewport_set_destination(viewport, -1, -1);  // the buffer's own size again
  }
  shownFractional_ = l.fractional;
  w_.setOpaque(g_.compositor(), size);
  commitWanted_ = true;
}

// The compositor configured the window (acknowledged by the listener): a size it gives becomes
// the window's size (a maximized or fullscreen window; the game shows its background beyond
// the scene), and the next commit applies the configure.
void Client::configure(int width, int height) {
  if (width > 0 && height > 0) w_.setSize(Size{width, height});
  rescale();
  configured_ = true;
  commitWanted_ = true;
}

}  // namespace zv::wayland

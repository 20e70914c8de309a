// The X11 backend's window and the window manager (x11/managed_window.h): the window made and
// described, placed from the primary monitor, the size hints that fix its size or leave it room
// to maximize, the icons at each scale, the place corrected once where a manager puts its frame's
// corner there, the place taken back from a manager that ends and leaves the window elsewhere,
// the fixed size asked back from a manager that resizes it all the same, and the launcher told
// that the start is over.
#include "x11/managed_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "x11/monitors.h"
#include "x11/motif_hints.h"
#include "x11/startup_message.h"

namespace zv::x11 {
namespace {

using platform::WindowConfig;

// The window's class (WM_CLASS), which the desktop entry's StartupWMClass names.
constexpr char kWindowClass[] = "zozu-velko\0zozu-velko";

// The largest icon offered: at scale 4 and above a title bar's 16s are 64 px and more, and the
// 128 px one serves every larger scale without megabytes of property.
constexpr int kLargestIcon = 128;

// The window's size hints: the client area at the asked place (StaticGravity), never smaller
// than the asked size, and with `fixed` never larger either; `window` in device pixels.
XSizeHints sizeHints(const ClientArea& window, bool fixed) {
  XSizeHints size{};
  size.flags = PPosition | USPosition | PSize | PWinGravity | PMinSize;
  size.x = window.x;
  size.y = window.y;
  size.width = window.width;
  size.height = window.height;
  size.min_width = window.width;
  size.min_height = window.height;
  size.win_gravity = StaticGravity;
  if (fixed) {
    size.flags |= PMaxSize;
    size.max_width = window.width;
    size.max_height = window.height;
  }
  return size;
}

// How long the start waits at most for a manager to tell the frame it will give the window.
constexpr int kFrameExtentsWaitMs = 500;

// The frame a manager that lists _NET_REQUEST_FRAME_EXTENTS will give `window` (EWMH: asked
// before mapping, once the window's properties are set; the manager answers by setting
// _NET_FRAME_EXTENTS). None where it does not answer in time: the start goes on without.
std::optional<FrameExtents> askFrameExtents(const Connection& c, Window window) {
  Display* d = c.display();
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = c.atom(kNetRequestFrameExtents);
  request.xclient.format = 32;
  XSendEvent(d, c.root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
  XFlush(d);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameExtentsWaitMs);
  // Only that property's news is taken from the queue: every other event stays for the loop.
  struct Wanted {
    Window window;
    Atom property;
  } wanted{window, c.atom(kNetFrameExtents)};
  const auto isWanted = [](Display*, XEvent* ev, XPointer arg) -> Bool {
    const auto* w = reinterpret_cast<const Wanted*>(arg);
    return ev->type == PropertyNotify && ev->xproperty.window == w->window &&
           ev->xproperty.atom == w->property;
  };
  for (;;) {
    XEvent ev;
    while (XCheckIfEvent(d, &ev, isWanted, reinterpret_cast<XPointer>(&wanted))) {
      const std::vector<long> e = longsOf(d, window, wanted.property, XA_CARDINAL, 4);
      if (e.size() == 4) return FrameExtents{e[0], e[1], e[2], e[3]};
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count()) + 1) > 0)
      XEventsQueued(d, QueuedAfterReading);
  }
}

}  // namespace

ClientArea scaled(const WindowConfig& config, int scale) {
  return {config.x * scale, config.y * scale, config.width * scale, config.height * scale};
}

ManagedWindow::ManagedWindow(const Connection& connection, const VisualChoice& visual,
                             const WindowConfig& config, int scale)
    : c_(connection),
      d_(connection.display()),
      config_(config),
      scale_(scale),
      place_(scaled(config, scale)),
      startupPending_(!config.startupId.empty()) {
  // The place (72s, 98s) from the primary monitor's corner, kept inside its work area where the
  // window would not lie wholly on one monitor.
  const std::vector<Monitor> monitors = readMonitors(c_);
  const std::optional<Rect> workArea = monitors.empty() ? std::nullopt : readWorkArea(c_);
  const auto placed = [&](FrameExtents frame) {
    const ClientArea asked = scaled(config, scale);
    const Rect client =
        placeOnMonitors(monitors, workArea, asked.x, asked.y, asked.width, asked.height, frame);
    return std::pair<int, int>(static_cast<int>(client.x), static_cast<int>(client.y));
  };
  std::tie(place_.x, place_.y) = placed({});
  const ClientArea& window = place_;
  XSetWindowAttributes attrs{};
  unsigned long mask = CWBackPixmap | CWBitGravity | CWEventMask | CWBorderPixel;
  attrs.background_pixmap = None;  // the first Expose paints the frame: no white flash before it
  attrs.bit_gravity = NorthWestGravity;
  attrs.border_pixel = 0;
  attrs.event_mask = KeyPressMask | ExposureMask | StructureNotifyMask;
  if (visual.visual != DefaultVisual(d_, c_.screen())) {
    colormap_ = XCreateColormap(d_, c_.root(), visual.visual, AllocNone);
    attrs.colormap = colormap_;
    mask |= CWColormap;
  }
  window_ = XCreateWindow(d_, c_.root(), window.x, window.y, static_cast<unsigned>(window.width),
                          static_cast<unsigned>(window.height), 0, visual.depth, InputOutput,
                          visual.visual, mask, &attrs);
  // A window manager that lists each window's allowed actions shows whether it honours the
  // Motif hints' fixed border: the size may then stay open for maximizing. Any other (i3 and
  // other tiling managers among them, which float only a window of fixed size) gets a fixed
  // size at once. One that sets _NET_FRAME_EXTENTS has settled the window's place once it has
  // set them.
  const std::vector<long> supported = longsOf(d_, c_.root(), c_.atom(kNetSupported), XA_ATOM, 4096);
  sizeFixed_ = !holds(supported, c_.atom(kNetWmAllowedActions));
  extentsToCome_ = holds(supported, c_.atom(kNetFrameExtents));
  describe(window);
  // Only now the property changes: the window's own ones above need no event.
  XSelectInput(d_, window_, attrs.event_mask | PropertyChangeMask);
  // Among several monitors the frame decides whether the window lies on one (its title bar may
  // reach onto the next): a manager that can tell its frame before mapping is asked for it, and
  // the window moved where the frame fits, before anything is mapped.
  const bool oneMonitorHoldsIt =
      monitors.size() == 1 &&
      std::pair<int, int>(place_.x, place_.y) ==
          std::pair<int, int>(static_cast<int>(monitors[0].area.x) + scale * config.x,
                              static_cast<int>(monitors[0].area.y) + scale * config.y);
  if (!monitors.empty() && !oneMonitorHoldsIt &&
      holds(supported, c_.atom(kNetRequestFrameExtents))) {
    if (const std::optional<FrameExtents> frame = askFrameExtents(c_, window_)) {
      const std::pair<int, int> at = placed(*frame);
      if (at != std::pair<int, int>(place_.x, place_.y)) {
        std::tie(place_.x, place_.y) = at;
        XMoveWindow(d_, window_, place_.x, place_.y);
        XSizeHints size = sizeHints(place_, sizeFixed_);
        XSetWMNormalHints(d_, window_, &size);
      }
    }
  }
  XGCValues gcv{};
  gcv.graphics_exposures = False;
  gc_ = XCreateGC(d_, window_, GCGraphicsExposures, &gcv);
}

ManagedWindow::~ManagedWindow() {
  if (gc_ != nullptr) XFreeGC(d_, gc_);
  if (window_ != 0 && !gone_) XDestroyWindow(d_, window_);
  if (colormap_ != 0) XFreeColormap(d_, colormap_);
}

void ManagedWindow::map() {
  XMapWindow(d_, window_);
  XFlush(d_);
}

// Everything a window manager reads: names, class, icon, PID, protocols, frame and place hints.
// `window` is the client area in device pixels.
void ManagedWindow::describe(const ClientArea& window) {
  const std::string caption(config_.caption);
  const bool ascii = std::all_of(caption.begin(), caption.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // WM_NAME: a plain STRING where the caption is ASCII (every client reads that), else UTF-8.
  const Atom utf8 = c_.atom(kUtf8String);
  const Atom legacyType = ascii ? XA_STRING : utf8;
  setProperty(d_, window_, XA_WM_NAME, legacyType, 8, caption.data(), caption.size());
  setProperty(d_, window_, XA_WM_ICON_NAME, legacyType, 8, caption.data(), caption.size());
  setProperty(d_, window_, c_.atom(kNetWmName), utf8, 8, caption.data(), caption.size());
  setProperty(d_, window_, c_.atom(kNetWmIconName), utf8, 8, caption.data(), caption.size());
  setProperty(d_, window_, XA_WM_CLASS, XA_STRING, 8, kWindowClass, sizeof kWindowClass);

  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    setProperty(d_, window_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, host, std::strlen(host));
  const long pid = static_cast<long>(getpid());
  setProperty(d_, window_, c_.atom(kNetWmPid), XA_CARDINAL, 32, &pid, 1);

  Atom protocols[] = {c_.atom(kWmDeleteWindow), c_.atom(kNetWmPing)};
  XSetWMProtocols(d_, window_, protocols, 2);
  const long normal = static_cast<long>(c_.atom(kNetWmWindowTypeNormal));
  setProperty(d_, window_, c_.atom(kNetWmWindowType), XA_ATOM, 32, &normal, 1);
  // The launch this window answers, before it is mapped: a manager that tracks the launch
  // (focus-stealing prevention, the busy cursor) matches the window with it as it maps it.
  if (!config_.startupId.empty())
    setProperty(d_, window_, c_.atom(kNetStartupId), utf8, 8, config_.startupId.data(),
                config_.startupId.size());
  // And when the player started it, from the ID: a manager whose focus-stealing prevention
  // compares times (KWin at Medium, mutter, xfwm4) weighs the window's start against the last
  // action in the focused window even where it holds no record of the launch.
  if (const std::optional<std::uint32_t> time = startupTime(config_.startupId)) {
    const long userTime = static_cast<long>(*time);
    setProperty(d_, window_, c_.atom(kNetWmUserTime), XA_CARDINAL, 32, &userTime, 1);
  }

  setIcons();

  // Motif hints: a border that cannot be dragged, with the maximize button. Where the window
  // manager honours them, the size hints leave the window room to grow so that maximizing can
  // enlarge it; elsewhere they fix its size (checkAllowedActions).
  const auto& motif = kFixedBorderMotifHints;
  setProperty(d_, window_, c_.atom(kMotifWmHints), c_.atom(kMotifWmHints), 32, motif.data(),
              motif.size());
  XSizeHints size = sizeHints(window, sizeFixed_);
  XSetWMNormalHints(d_, window_, &size);
  XWMHints wm{};
  wm.flags = InputHint | StateHint;
  wm.input = True;
  wm.initial_state = NormalState;
  XSetWMHints(d_, window_, &wm);
}

// _NET_WM_ICON: the config's icon and, at s > 1, the same drawn at 16s and 32s (a title bar's and
// a task switcher's sizes at that scale), each as width, height, then ARGB pixels, each in a
// long (format 32 in Xlib). A window manager picks the size it shows.
void ManagedWindow::setIcons() {
  std::vector<long> icons;
  const auto add = [&icons](int size, std::span<const std::uint32_t> pixels) {
    if (size <= 0 || pixels.size() != static_cast<std::size_t>(size) * size) return;
    icons.push_back(size);
    icons.push_back(size);
    for (const std::uint32_t argb : pixels) icons.push_back(static_cast<long>(argb));
  };
  add(config_.iconSize, config_.icon);
  if (scale_ > 1 && config_.drawIcon != nullptr)
    for (const int size : {16 * scale_, 32 * scale_})
      if (size != config_.iconSize && size <= kLargestIcon) add(size, config_.drawIcon(size));
  if (icons.empty()) return;
  setProperty(d_, window_, c_.atom(kNetWmIcon), XA_CARDINAL, 32, icons.data(), icons.size());
}

// A manager that ends (replaced by another, `--replace`) gives its windows back to the root
// window. Some put the client area where their frame's corner was (mutter does, 37 px above
// it): the next manager then takes that for the place the window asks for (StaticGravity), and
// the window has moved. The window goes back to where its client area was while framed, before
// or as the next manager takes it in (which then gets the move as a request). A manager killed
// leaves the window where it was, and nothing moves.
void ManagedWindow::reparented(Window parent, int x, int y) {
  const bool wasFramed = framed_;
  framed_ = parent != c_.root();
  configuredInFrame_ = false;
  if (framed_ || !wasFramed || !clientPlace_ || gone_) return;
  const auto [placeX, placeY] = *clientPlace_;
  if (x != placeX || y != placeY) XMoveWindow(d_, window_, placeX, placeY);
}

void ManagedWindow::configured(int x, int y, int width, int height, bool synthetic) {
  // A manager's own ConfigureNotify is in root coordinates (ICCCM 4.1.5): where the client area
  // is now, also after the player moved the frame.
  if (synthetic && framed_) clientPlace_.emplace(x, y);
  keepFixedSize(width, height);
  if (framed_) {
    configuredInFrame_ = true;
    checkPlace();
  }
}

// Without a window manager nobody gives the window the keyboard focus: it takes it itself.
void ManagedWindow::wasMapped() {
  mapped_ = true;
  if (!framed_ && noWindowManager()) XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
}

void ManagedWindow::propertyChanged(Atom property, bool isNew) {
  if (property == c_.atom(kNetWmAllowedActions)) checkAllowedActions();
  if (property == c_.atom(kNetFrameExtents)) {
    extentsKnown_ = isNew;
    checkPlace();
  }
}

bool ManagedWindow::frameShown() {
  if (!startupPending_ || gone_) return false;
  startupPending_ = false;
  // The message is a series of client messages to the root window, each naming a window of its
  // own that identifies the message: one made for it, never mapped, destroyed after it.
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  const Window sender = XCreateWindow(d_, c_.root(), -100, -100, 1, 1, 0, CopyFromParent, InputOnly,
                                      CopyFromParent, CWOverrideRedirect, &attrs);
  bool first = true;
  for (const auto& piece : startupMessagePieces(startupRemoveMessage(config_.startupId))) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = sender;
    ev.xclient.message_type = c_.atom(first ? kNetStartupInfoBegin : kNetStartupInfo);
    ev.xclient.format = 8;
    std::memcpy(ev.xclient.data.b, piece.data(), piece.size());
    XSendEvent(d_, c_.root(), False, PropertyChangeMask, &ev);
    first = false;
  }
  XDestroyWindow(d_, sender);
  return true;
}

// The size hints at the window's scale, with the place it asked for at the start.
ClientArea ManagedWindow::hinted() const {
  ClientArea window = scaled(config_, scale_);
  window.x = place_.x;
  window.y = place_.y;
  return window;
}

bool ManagedWindow::rescale(int scale) {
  if (scale == scale_ || gone_) return false;
  scale_ = scale;
  const ClientArea window = hinted();
  XSizeHints size = sizeHints(window, sizeFixed_);
  XSetWMNormalHints(d_, window_, &size);
  setIcons();
  XResizeWindow(d_, window_, static_cast<unsigned>(window.width),
                static_cast<unsigned>(window.height));
  return true;
}

// The window manager lists what the player may do with the window. One that lets the border
// be dragged although the Motif hints say it cannot (kwin and mutter do) gets size hints that
// fix the size: the window then keeps its size there, and loses the maximize button with it.
void ManagedWindow::checkAllowedActions() {
  if (sizeFixed_) return;
  const std::vector<long> allowed =
      longsOf(d_, window_, c_.atom(kNetWmAllowedActions), XA_ATOM, 64);
  if (!holds(allowed, c_.atom(kNetWmActionResize))) return;
  sizeFixed_ = true;
  XSizeHints size = sizeHints(hinted(), true);
  XSetWMNormalHints(d_, window_, &size);
}

// Where the window manager put the client area, looked at once, in its settled state: when
// it has framed the window, configured it in the frame and, if it sets them, told the frame's
// extents (kwin frames the window at (0, 0) first and tells the extents and moves the frame
// where asked only after it has mapped it; a place read before that is a passing one). A
// manager that honours StaticGravity has put the client area at the asked place. One that
// put its frame's corner there instead (i3) gets one request for the asked place, which it
// takes as the client area's. Any other place is the manager's own choice and is left alone;
// so is the window once the player has pressed a key.
void ManagedWindow::checkPlace() {
  if (placeSettled_ || !framed_ || !configuredInFrame_ || (extentsToCome_ && !extentsKnown_))
    return;
  placeSettled_ = true;
  int x = 0;
  int y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d_, window_, c_.root(), 0, 0, &x, &y, &child)) return;
  clientPlace_.emplace(x, y);
  if (x == place_.x && y == place_.y) return;
  const auto atFrameOffset = [&](int left, int top) {
    return (left != 0 || top != 0) && x == place_.x + left && y == place_.y + top;
  };
  const std::vector<long> extents = longsOf(d_, window_, c_.atom(kNetFrameExtents), XA_CARDINAL, 4);
  bool frameAtPlace = extents.size() == 4 &&
                      atFrameOffset(static_cast<int>(extents[0]), static_cast<int>(extents[2]));
  if (!frameAtPlace) {
    const auto [left, top] = offsetInFrame();
    frameAtPlace = atFrameOffset(left, top);
  }
  if (!frameAtPlace) return;
  XMoveWindow(d_, window_, place_.x, place_.y);
  clientPlace_.emplace(place_.x, place_.y);
}

// The client area's offset from the corner of its outermost frame (the ancestor that is a
// child of the root), for a manager that does not set _NET_FRAME_EXTENTS.
std::pair<int, int> ManagedWindow::offsetInFrame() const {
  Window window = window_;
  for (int depth = 0; depth < 8; ++depth) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d_, window, &root, &parent, &children, &count)) break;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) break;
    window = parent;
  }
  if (window == window_) return {0, 0};
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(d_, window_, window, 0, 0, &x, &y, &child);
  return {x, y};
}

// True when no window manager runs on the window's screen: none owns the WM_Sn selection
// (ICCCM 2.0), and the window was mapped without being framed.
bool ManagedWindow::noWindowManager() const {
  return XGetSelectionOwner(d_, c_.atom(kWmSelection)) == None;
}

// A manager that resizes a window whose size hints fix its size (weston's X window manager
// lets the border be dragged whatever the hints say) gets the fixed size asked for again, once
// for each size it gives, so that the window is back at its size when the drag ends; a
// maximized or full-screen window keeps the size the manager gave it. Once per size: a manager
// that insists on its own size is asked once and then left alone.
void ManagedWindow::keepFixedSize(int width, int height) {
  if (!sizeFixed_ || !framed_) return;
  const ClientArea window = scaled(config_, scale_);
  const bool fixed = width == window.width && height == window.height;
  if (fixed || (width == refusedWidth_ && height == refusedHeight_)) {
    if (fixed) refusedWidth_ = refusedHeight_ = 0;
    return;
  }
  const std::vector<long> state = longsOf(d_, window_, c_.atom(kNetWmState), XA_ATOM, 16);
  if (holds(state, c_.atom(kNetWmStateMaximizedVert)) ||
      holds(state, c_.atom(kNetWmStateMaximizedHorz)) ||
      holds(state, c_.atom(kNetWmStateFullscreen)))
    return;
  refusedWidth_ = width;
  refusedHeight_ = height;
  XResizeWindow(d_, window_, static_cast<unsigned>(window.width),
                static_cast<unsigned>(window.height));
}

}  // namespace zv::x11

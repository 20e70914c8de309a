// Wayland backend: the game window as a native Wayland client on libwayland-client, its frame in
// wl_shm buffers (shm_buffers.cpp), run by the game's one event loop (platform::runEventLoop,
// which the X11 and null backends run too), waiting in poll() on the display's descriptor and a
// signalfd, with the 90 ms tick and the key repeat as deadlines of that poll.
//
// The window is a wl_surface with the xdg_toplevel role (xdg-shell): the caption as title, the
// desktop entry's name as app_id (so the shell shows the program's icon), and one size as both
// its minimum and maximum, which keeps it at the client area's size. Its decorations are decided
// once, after the first registry roundtrip, and the toplevel is never remade: where the
// compositor offers zxdg_decoration_manager_v1 (KDE, sway, cage...) it draws them itself
// (server side); where it does not (GNOME's mutter, weston), libdecor makes the toplevel and its
// plugin draws a title bar on the client's side. The protocol code for xdg-shell,
// xdg-decoration, fractional-scale-v1 and viewporter is what wayland-scanner makes, at build
// time, of their XML in protocols/ (Debian 12's wayland-protocols 1.31).
//
// LIMITATIONS:
//   - The compositor places the window: Wayland gives a client no say in its position.
//   - No window icon of its own: Debian 12's xdg-shell has no icon request; shells take the
//     icon of the desktop entry that app_id names (installed by the package).
//   - The keyboard of the first wl_seat only; the pointer is not read (the game takes no mouse
//     input; libdecor's plugin reads it over its title bar).
//   - A compositor that offers xdg-decoration yet answers with client-side mode gets a window
//     without a frame: libdecor could only decorate a toplevel made anew.
//   - Without libdecor's plugin (Debian's libdecor-0-plugin-1-cairo) a compositor without
//     xdg-decoration shows the window without a title bar, and libdecor says so on stderr.
//   - High DPI in whole blocks only. At a whole scale the buffer scale s is
//     wl_surface.preferred_buffer_scale where the compositor sends it (wl_compositor v6, built
//     only against a libwayland that knows it: Debian 12's 1.21 does not), else the largest
//     wl_output.scale of the outputs the surface is on (wayland/buffer_scale.h); each game
//     pixel is an s x s block of a buffer of 493s x 390s with wl_surface.set_buffer_scale(s),
//     which the compositor shows at the window's size without resampling. Until the surface is
//     on an output (its first frame) the scale is 1; a new scale (another output, its scale
//     changed) makes new buffers and sends the whole frame at it.
//   - At a fractional scale f (wp_fractional_scale_v1, with wp_viewporter; kwin offers both)
//     the blocks are s = f rounded, halves up (150 % and 175 % give 2, 125 % gives 1), in a
//     buffer of exactly the surface's device pixels at buffer scale 1, which the viewport maps
//     1:1 onto the surface (fractionalLayout): at 150 % a surface of 658 x 520, a
//     buffer of 987 x 780, the frame's 986 x 780 blocks and one device column of background.
//     A buffer of scale 2 in a surface of 493 x 390 would be resampled to 740 x 585 by the
//     compositor: kwin_wayland 5.27 at --scale 1.5 samples it nearest, so the game's pixels came
//     out 1 and 2 device pixels wide by turns, where this rule shows the frame bit for bit
//     (e2e.wayland.fractional_150). kwin 5.27 places windows in logical pixels, though: at an
//     odd place (a title bar of an odd height, a window in the middle) the 1:1 buffer lies half
//     a device pixel off and kwin smooths it, which no client can prevent.
//   - The tick starts with the first frame shown, after the compositor's first configure: a
//     compositor that never configures the window never runs the game either.
//   - Keys that arrive in one read of the socket are handled together and shown in one commit:
//     libwayland dispatches what it read only as a whole, so the loop cannot present each key's
//     change before the next key as it does on X11. A key's modifiers come in the same stream,
//     so handling them one by one later would type with the wrong ones.
// DEPENDENCIES: libwayland-client, libdecor-0 (its plugin only where there is no xdg-decoration),
//   libxkbcommon (through zv_desktop); wayland-scanner (libwayland-bin) at build time; Linux
//   (memfd_create, signalfd).
#include "wayland/wayland_backend.h"

#include <errno.h>
#include <libdecor.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/close_signals.h"
#include "desktop/keyboard.h"
#include "fractional-scale-v1-client-protocol.h"
#include "platform/environment.h"
#include "platform/event_loop.h"
#include "platform/scale.h"
#include "viewporter-client-protocol.h"
#include "wayland/buffer_scale.h"
#include "wayland/key_repeat.h"
#include "wayland/shm_buffers.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace zv::wayland {
namespace {

using platform::Host;
using platform::WindowConfig;
using Clock = std::chrono::steady_clock;

// The desktop entry's name (packaging/), which shells match app_id against.
constexpr char kAppId[] = ZV_APP_ID;

// The highest version of each interface the code below handles every event of.
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
constexpr std::uint32_t kCompositorVersion = 6;  // wl_surface.preferred_buffer_scale
#else
constexpr std::uint32_t kCompositorVersion = 4;  // wl_surface.damage_buffer
#endif
constexpr std::uint32_t kOutputVersion = 3;  // wl_output.scale and done (2), release (3)
constexpr std::uint32_t kFractionalScaleVersion = 1;
constexpr std::uint32_t kViewporterVersion = 1;
constexpr std::uint32_t kShmVersion = 1;
constexpr std::uint32_t kSeatVersion = 7;  // keymaps mapped privately, as v7 requires
constexpr std::uint32_t kWmBaseVersion = 5;
constexpr std::uint32_t kDecorationVersion = 1;

// libwayland reports some failures itself on stderr (a missing XDG_RUNTIME_DIR, a protocol
// error); the game says in its own one line what failed.
void quietLog(const char*, va_list) {}

// What the compositor offers of what the window needs: each global's name and version, 0 when
// it is not offered.
struct Offer {
  std::uint32_t name = 0;
  std::uint32_t version = 0;
  bool offered() const { return name != 0; }
};
struct Offers {
  Offer compositor;
  Offer shm;
  Offer wmBase;
  Offer decorations;
  Offer seat;  // the first one
  Offer fractionalScale;
  Offer viewporter;
};

// The connection and the globals bound from it, released in reverse order.
struct Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  Offers offers;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;  // only where the backend makes the toplevel itself
  zxdg_decoration_manager_v1* decorations = nullptr;
  wp_fractional_scale_manager_v1* fractionalScale = nullptr;  // with viewporter, or neither
  wp_viewporter* viewporter = nullptr;
  bool xrgb = false;  // wl_shm offers XRGB8888

  ~Connection() {
    if (viewporter != nullptr) wp_viewporter_destroy(viewporter);
    if (fractionalScale != nullptr) wp_fractional_scale_manager_v1_destroy(fractionalScale);
    if (decorations != nullptr) zxdg_decoration_manager_v1_destroy(decorations);
    if (wmBase != nullptr) xdg_wm_base_destroy(wmBase);
    if (shm != nullptr) wl_shm_destroy(shm);
    if (compositor != nullptr) wl_compositor_destroy(compositor);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) wl_display_disconnect(display);
  }
};

// The window: its surface and either the toplevel the backend made (with its server-side
// decoration, where offered) or libdecor's frame around it.
struct Window {
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  libdecor* decor = nullptr;
  libdecor_frame* frame = nullptr;
  wp_fractional_scale_v1* fractionalScale = nullptr;
  wp_viewport* viewport = nullptr;

  ~Window() {
    if (viewport != nullptr) wp_viewport_destroy(viewport);
    if (fractionalScale != nullptr) wp_fractional_scale_v1_destroy(fractionalScale);
    if (decoration != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration);
    if (toplevel != nullptr) xdg_toplevel_destroy(toplevel);
    if (xdgSurface != nullptr) xdg_surface_destroy(xdgSurface);
    if (frame != nullptr) libdecor_frame_unref(frame);
    if (surface != nullptr) wl_surface_destroy(surface);
    if (decor != nullptr) libdecor_unref(decor);
  }
};

// The outputs (monitors) the compositor has, each with its scale, and those the window's surface
// is on; released before the connection.
struct Outputs {
  struct Output {
    std::uint32_t name = 0;  // the registry's
    wl_output* output = nullptr;
    int scale = 1;  // wl_output.scale: 1 until the compositor sends another
  };
  std::vector<Output> all;
  std::vector<wl_output*> entered;

  Output* find(const wl_output* output) {
    for (Output& o : all)
      if (o.output == output) return &o;
    return nullptr;
  }
  const Output* find(const wl_output* output) const {
    for (const Output& o : all)
      if (o.output == output) return &o;
    return nullptr;
  }
  // The scales of the outputs the surface is on.
  std::vector<int> enteredScales() const {
    std::vector<int> scales;
    for (const wl_output* output : entered)
      if (const Output* o = find(output)) scales.push_back(o->scale);
    return scales;
  }
  static void release(wl_output* output) {
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(output);
    else
      wl_output_destroy(output);
  }
  ~Outputs() {
    for (const Output& o : all) release(o.output);
  }
};

// The seat's keyboard and what it types.
struct Input {
  wl_seat* seat = nullptr;
  std::uint32_t seatVersion = 0;
  wl_keyboard* keyboard = nullptr;
  desktop::Keyboard keys;
  KeyRepeat repeat;

  void releaseKeyboard() {
    if (keyboard == nullptr) return;
    if (seatVersion >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
      wl_keyboard_release(keyboard);
    else
      wl_keyboard_destroy(keyboard);
    keyboard = nullptr;
    repeat.stop();
  }
  ~Input() {
    releaseKeyboard();
    if (seat == nullptr) return;
    if (seatVersion >= WL_SEAT_RELEASE_SINCE_VERSION)
      wl_seat_release(seat);
    else
      wl_seat_destroy(seat);
  }
};

// A size in pixels.
struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// What the listeners pass on to the game, through Client::handle().
struct Event {
  enum Kind {
    kKeyDown,
    kKeyUp,
    kKeyRepeat,
    kKeyboardLeft,
    kConfigure,
    kClose,
    kScaleChanged,     // the surface's outputs, their scales or the preferred buffer scale
    kFractionalScale,  // wp_fractional_scale_v1.preferred_scale
  } kind;
  std::uint32_t key = 0;  // an xkb key code (evdev + 8): kKeyDown, kKeyUp, kKeyRepeat
  int width = 0;          // kConfigure: the size the compositor asks for; 0 leaves it to us
  int height = 0;
  int scale120 = 0;  // kFractionalScale: the scale in 120ths (150 is 125 %)
};

class Client {
 public:
  Client(const WindowConfig& config, Host& host) : config_(config), host_(host) {}

  // Returns kNoDisplay when no compositor answers, else the exit code.
  int run() {
    wl_log_set_handler_client(quietLog);
    c_.display = wl_display_connect(nullptr);
    if (c_.display == nullptr) return platform::kNoDisplay;
    // SIGINT, SIGTERM and SIGHUP close the window: read from a descriptor in the poll set. Made
    // before libdecor can start a thread, so that every thread leaves the signals to it.
    signals_.emplace();
    if (!signals_->valid()) {
      std::perror("zozu-velko: signalfd");
      return 1;
    }
    if (!setUp()) return 1;
    return platform::runEventLoop(*this, host_, std::chrono::milliseconds(config_.tickIntervalMs));
  }

 private:
  // ---- start -------------------------------------------------------------------------------

  bool setUp() {
    c_.registry = wl_display_get_registry(c_.display);
    wl_registry_add_listener(c_.registry, &kRegistryListener, this);
    if (wl_display_roundtrip(c_.display) < 0) failedAtStart();
    const Offers& o = c_.offers;
    std::string missing;
    const auto need = [&missing](const Offer& offer, const char* what) {
      if (!offer.offered()) missing += (missing.empty() ? "" : ", ") + std::string(what);
    };
    need(o.compositor, "wl_compositor");
    need(o.wmBase, "xdg_wm_base (xdg-shell)");
    need(o.shm, "wl_shm");
    if (!missing.empty()) {
      std::fprintf(stderr,
                   "zozu-velko: the Wayland compositor at %s offers no %s: no window can "
                   "be shown there\n",
                   whereCompositorIs().c_str(), missing.c_str());
      return false;
    }
    c_.compositor = bind<wl_compositor>(o.compositor, &wl_compositor_interface, kCompositorVersion);
    c_.shm = bind<wl_shm>(o.shm, &wl_shm_interface, kShmVersion);
    wl_shm_add_listener(c_.shm, &kShmListener, this);
    if (o.seat.offered()) {
      in_.seat = bind<wl_seat>(o.seat, &wl_seat_interface, kSeatVersion);
      in_.seatVersion = wl_seat_get_version(in_.seat);
      wl_seat_add_listener(in_.seat, &kSeatListener, this);
    }
    // A fractional scale is taken only with a viewport to show the buffer 1:1 by.
    if (o.fractionalScale.offered() && o.viewporter.offered()) {
      c_.fractionalScale = bind<wp_fractional_scale_manager_v1>(
          o.fractionalScale, &wp_fractional_scale_manager_v1_interface, kFractionalScaleVersion);
      c_.viewporter =
          bind<wp_viewporter>(o.viewporter, &wp_viewporter_interface, kViewporterVersion);
    }
    // Decided once: the compositor's own decorations where it offers them, else libdecor's.
    const bool serverSide = o.decorations.offered();
    if (serverSide) {
      c_.wmBase = bind<xdg_wm_base>(o.wmBase, &xdg_wm_base_interface, kWmBaseVersion);
      xdg_wm_base_add_listener(c_.wmBase, &kWmBaseListener, this);
      c_.decorations = bind<zxdg_decoration_manager_v1>(
          o.decorations, &zxdg_decoration_manager_v1_interface, kDecorationVersion);
    }
    // The formats (and the seat's capabilities) arrive now.
    if (wl_display_roundtrip(c_.display) < 0) failedAtStart();
    if (!c_.xrgb) {
      std::fprintf(stderr,
                   "zozu-velko: the Wayland compositor at %s offers wl_shm without its XRGB8888 "
                   "pixel format: the window's pixels cannot be sent\n",
                   whereCompositorIs().c_str());
      return false;
    }
    if (!makeBuffers(config_.width, config_.height, 1, config_.width, config_.height)) return false;

    w_.surface = wl_compositor_create_surface(c_.compositor);
    wl_surface_add_listener(w_.surface, &kSurfaceListener, this);
    // Damage in buffer pixels (wl_surface v4) is what a buffer of a fractional scale needs.
    if (c_.fractionalScale != nullptr &&
        wl_surface_get_version(w_.surface) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
      w_.fractionalScale =
          wp_fractional_scale_manager_v1_get_fractional_scale(c_.fractionalScale, w_.surface);
      wp_fractional_scale_v1_add_listener(w_.fractionalScale, &kFractionalScaleListener, this);
      w_.viewport = wp_viewporter_get_viewport(c_.viewporter, w_.surface);
    }
    setOpaque(config_.width, config_.height);
    const std::string title(config_.caption);
    if (serverSide) {
      w_.xdgSurface = xdg_wm_base_get_xdg_surface(c_.wmBase, w_.surface);
      xdg_surface_add_listener(w_.xdgSurface, &kXdgSurfaceListener, this);
      w_.toplevel = xdg_surface_get_toplevel(w_.xdgSurface);
      xdg_toplevel_add_listener(w_.toplevel, &kToplevelListener, this);
      xdg_toplevel_set_title(w_.toplevel, title.c_str());
      xdg_toplevel_set_app_id(w_.toplevel, kAppId);
      xdg_toplevel_set_min_size(w_.toplevel, config_.width, config_.height);
      xdg_toplevel_set_max_size(w_.toplevel, config_.width, config_.height);
      w_.decoration =
          zxdg_decoration_manager_v1_get_toplevel_decoration(c_.decorations, w_.toplevel);
      zxdg_toplevel_decoration_v1_add_listener(w_.decoration, &kDecorationListener, this);
      zxdg_toplevel_decoration_v1_set_mode(w_.decoration,
                                           ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
      // The first commit, without a buffer, asks for the first configure.
      wl_surface_commit(w_.surface);
    } else {
      // libdecor takes its interfaces as non-const, and never writes them.
      w_.decor = libdecor_new(c_.display, const_cast<libdecor_interface*>(&kDecorInterface));
      if (w_.decor == nullptr) {
        std::fputs("zozu-velko: libdecor cannot start, so the window cannot be decorated\n",
                   stderr);
        return false;
      }
      w_.frame = libdecor_decorate(w_.decor, w_.surface,
                                   const_cast<libdecor_frame_interface*>(&kFrameInterface), this);
      if (w_.frame == nullptr) {
        std::fputs("zozu-velko: libdecor cannot make the window's frame\n", stderr);
        return false;
      }
      libdecor_frame_set_title(w_.frame, title.c_str());
      libdecor_frame_set_app_id(w_.frame, kAppId);
      libdecor_frame_set_min_content_size(w_.frame, config_.width, config_.height);
      libdecor_frame_set_max_content_size(w_.frame, config_.width, config_.height);
      libdecor_frame_unset_capabilities(w_.frame, LIBDECOR_ACTION_RESIZE);
      libdecor_frame_map(w_.frame);
    }
    if (wl_display_flush(c_.display) < 0 && errno != EAGAIN && errno != EPIPE) failedAtStart();
    return exitCode_ < 0;
  }

  template <typename T>
  T* bind(const Offer& offer, const wl_interface* interface, std::uint32_t highest) {
    const std::uint32_t version = offer.version < highest ? offer.version : highest;
    return static_cast<T*>(wl_registry_bind(c_.registry, offer.name, interface, version));
  }

  // The first buffers: a frame of width x height at scale 1, the surface being on no output yet.
  // Buffers of bufferWidth x bufferHeight for a frame of width x height in blocks of `scale`.
  bool makeBuffers(int width, int height, int scale, int bufferWidth, int bufferHeight) {
    buffers_.reset();
    buffers_ = ShmBuffers::create(c_.shm, width, height, scale, bufferWidth, bufferHeight);
    if (buffers_ != nullptr) return true;
    std::fprintf(stderr, "zozu-velko: no shared memory for the window's %d x %d pixels: %s\n",
                 bufferWidth, bufferHeight, std::strerror(errno));
    exitCode_ = 1;
    return false;
  }

  // The whole surface is opaque: the compositor need not draw what lies under it.
  void setOpaque(int width, int height) {
    wl_region* region = wl_compositor_create_region(c_.compositor);
    wl_region_add(region, 0, 0, width, height);
    wl_surface_set_opaque_region(w_.surface, region);
    wl_region_destroy(region);
  }

  // ---- the operations of platform::LoopBackend --------------------------------------------

 public:
  Clock::time_point now() const { return Clock::now(); }

  // Shows what changed, once the window is configured and a buffer is free; commits what a
  // configure asked for as well. Until the first configure the changes add up in the buffers.
  void present(const Framebuffer& frame, const std::vector<Rect>& areas) {
    if (buffers_ == nullptr) return;
    buffers_->changed(areas);
    if (!configured_) return;
    if (buffers_->pending() && buffers_->attach(frame, w_.surface,
                                                wl_surface_get_version(w_.surface) >=
                                                    WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION))
      commitWanted_ = true;
    if (!commitWanted_) return;
    wl_surface_commit(w_.surface);
    commitWanted_ = false;
    firstFrameShown_ = true;
  }

  std::optional<int> exitCode() const {
    return exitCode_ >= 0 ? std::optional<int>(exitCode_) : std::nullopt;
  }

  // The game's timer starts with the first frame the player can see.
  bool timerStarted() const { return firstFrameShown_; }

  // A repeat of the held key that is due (KeyRepeat, on TickSchedule's rule), or events already
  // read. Otherwise the loop sleeps next: the read of the socket begins here
  // (wl_display_prepare_read fails while events are queued), and wait() ends it.
  bool pending() {
    if (in_.repeat.due(Clock::now())) return true;
    if (reading_) return false;
    if (wl_display_prepare_read(c_.display) != 0) return true;
    reading_ = true;
    return false;
  }

  // Sends the requests made so far and sleeps in poll() on the socket and the signalfd, never
  // past the next key repeat either; reads what arrived (a hang-up with nothing left to read
  // fails there, EPIPE) or cancels the read. A signal (SIGINT, SIGTERM or SIGHUP) is a close.
  void wait(int timeoutMs) {
    wl_display* d = c_.display;
    if (!reading_ && wl_display_prepare_read(d) != 0) return;  // events came meanwhile
    reading_ = false;
    bool writing = false;
    if (wl_display_flush(d) < 0) {
      if (errno == EAGAIN) {
        writing = true;  // the socket is full: wait until it takes more
      } else if (errno != EPIPE) {
        wl_display_cancel_read(d);
        failed();
      }
      // EPIPE: the compositor has gone; what it sent last (a protocol error, say) is still
      // to be read, and the poll below sees the hang-up.
    }
    const int repeat = in_.repeat.waitMs(Clock::now());
    if (repeat >= 0 && (timeoutMs == platform::kNoDeadline || repeat < timeoutMs))
      timeoutMs = repeat;
    pollfd fds[2] = {
        {wl_display_get_fd(d), static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0},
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
      if (wl_display_read_events(d) < 0) failed();
    } else {
      wl_display_cancel_read(d);
    }
  }

  // A due key repeat, else every event read so far (libwayland dispatches its queue whole: keys
  // read together are handled together, and presented together after them).
  void dispatch(Host&) {
    const auto now = Clock::now();
    if (in_.repeat.due(now)) {
      handle(Event{Event::kKeyRepeat, in_.repeat.key()});
      in_.repeat.ran(now);
      return;
    }
    if (wl_display_dispatch_pending(c_.display) < 0) failed();
  }

 private:
  // The one place Wayland events become Host calls.
  void handle(const Event& e) {
    switch (e.kind) {
      case Event::kKeyDown:
        in_.repeat.pressed(e.key, in_.keys.repeats(e.key), Clock::now());
        [[fallthrough]];
      case Event::kKeyRepeat:
        in_.keys.pressed(e.key, [this](std::uint16_t code) { host_.onCharacter(code); });
        break;
      case Event::kKeyUp:
        in_.repeat.released(e.key);
        break;
      case Event::kKeyboardLeft:
        in_.repeat.stop();
        break;
      case Event::kConfigure:
        configure(e.width, e.height);
        break;
      case Event::kClose:
        if (exitCode_ < 0) exitCode_ = 0;
        break;
      case Event::kScaleChanged:
        relayout();
        break;
      case Event::kFractionalScale: {
        // A window at its own size takes the own size of the new scale.
        const bool atOwnSize = surface_ == ownSize();
        fractional120_ = e.scale120;
        if (atOwnSize) surface_ = ownSize();
        setSizeLimits(ownSize());
        relayout();
        break;
      }
    }
  }

  // How the frame is shown on a surface of `surface` logical pixels.
  struct Layout {
    bool fractional;  // a buffer of the surface's device pixels, shown 1:1 through the viewport
    int scale;        // device pixels per game pixel
    Size frame;       // game pixels
    Size buffer;      // buffer pixels
  };
  Layout layoutFor(Size surface) const {
    if (fractional120_ > 0) {
      // The device pixels, as the protocol rounds them for a toplevel (halves away from zero),
      // in whole blocks of the scale the DPI rule gives; the frame holds the last cut block.
      const int scale = fractionalBlockScale(fractional120_);
      const Size buffer{fractionalDevicePixels(surface.width, fractional120_),
                        fractionalDevicePixels(surface.height, fractional120_)};
      return {true, scale,
              Size{platform::gamePixels(buffer.width, scale),
                   platform::gamePixels(buffer.height, scale)},
              buffer};
    }
    int scale = 1;
    if (wl_surface_get_version(w_.surface) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
      scale = bufferScale(preferredScale_, out_.enteredScales());
    return {false, scale, surface, Size{surface.width * scale, surface.height * scale}};
  }

  // The window's own size: the client area, or at a fractional scale the surface just large
  // enough for its blocks (fractionalLayout).
  Size ownSize() const {
    if (fractional120_ <= 0) return Size{config_.width, config_.height};
    const FractionalLayout l = fractionalLayout(fractional120_, config_.width, config_.height);
    return Size{l.surfaceWidth, l.surfaceHeight};
  }

  // The toplevel keeps its own size: it is both its minimum and maximum.
  void setSizeLimits(Size size) {
    if (w_.toplevel != nullptr) {
      xdg_toplevel_set_min_size(w_.toplevel, size.width, size.height);
      xdg_toplevel_set_max_size(w_.toplevel, size.width, size.height);
    } else if (w_.frame != nullptr) {
      libdecor_frame_set_min_content_size(w_.frame, size.width, size.height);
      libdecor_frame_set_max_content_size(w_.frame, size.width, size.height);
    }
  }

  // Shows the frame as layoutFor() says for the surface's size: at a whole scale s (the buffer
  // scale the compositor asks for, else the largest wl_output.scale of the outputs the surface
  // is on) buffers of s times the frame with wl_surface.set_buffer_scale(s); at a fractional
  // scale buffers of exactly the surface's device pixels at buffer scale 1, the viewport's
  // destination the surface's size. A new layout makes new buffers with the whole frame in them
  // (a new frame size redraws the frame), sent with the next commit; nothing of the game changes.
  void relayout() {
    if (w_.surface == nullptr) return;
    const Layout l = layoutFor(surface_);
    const Framebuffer& frame = host_.frame();
    const bool frameFits = frame.width() == l.frame.width && frame.height() == l.frame.height;
    if (frameFits && buffers_ != nullptr && buffers_->scale() == l.scale &&
        buffers_->bufferWidth() == l.buffer.width && buffers_->bufferHeight() == l.buffer.height &&
        shownFractional_ == l.fractional)
      return;
    if (!frameFits) host_.onResize(l.frame.width, l.frame.height);
    if (!makeBuffers(l.frame.width, l.frame.height, l.scale, l.buffer.width, l.buffer.height))
      return;
    const int bufferScale = l.fractional ? 1 : l.scale;
    if (bufferScale != sentBufferScale_) {
      wl_surface_set_buffer_scale(w_.surface, bufferScale);
      sentBufferScale_ = bufferScale;
    }
    if (w_.viewport != nullptr && (l.fractional || shownFractional_)) {
      if (l.fractional)
        wp_viewport_set_destination(w_.viewport, surface_.width, surface_.height);
      else
        wp_viewport_set_destination(w_.viewport, -1, -1);  // the buffer's own size again
    }
    shownFractional_ = l.fractional;
    setOpaque(surface_.width, surface_.height);
    commitWanted_ = true;
  }

  // The compositor configured the window (acknowledged by the caller): a size it gives becomes
  // the window's size (a maximized or fullscreen window; the game shows its background beyond
  // the scene), and the next commit applies the configure.
  void configure(int width, int height) {
    if (width > 0 && height > 0) surface_ = Size{width, height};
    relayout();
    configured_ = true;
    commitWanted_ = true;
  }

  // ---- failures ----------------------------------------------------------------------------

  // The connection failed while the window was being made.
  [[noreturn]] void failedAtStart() {
    if (!reportedProtocolError("refused the window")) {
      const int error = wl_display_get_error(c_.display);
      std::fprintf(stderr,
                   "zozu-velko: the Wayland compositor at %s closed the connection before the "
                   "window could be made (%s)\n",
                   whereCompositorIs().c_str(), std::strerror(error != 0 ? error : EPIPE));
    }
    endWithLostConnection();
  }

  // The connection failed while the game ran.
  [[noreturn]] void failed() {
    if (!reportedProtocolError("ended the connection"))
      std::fputs("zozu-velko: lost the connection to the Wayland compositor\n", stderr);
    endWithLostConnection();
  }

  // A connection that failed can release nothing any more (libdecor's plugin crashes tearing
  // its proxies down on a dead display), so the process ends here with exit code 1, as the X11
  // backend's does when its connection breaks; the system takes back what it held.
  [[noreturn]] static void endWithLostConnection() {
    std::fflush(stderr);
    std::_Exit(1);
  }

  // Says what the compositor objected to, where the connection ended with a protocol error.
  bool reportedProtocolError(const char* what) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(c_.display, &interface, &id);
    if (interface == nullptr) return false;
    std::fprintf(stderr,
                 "zozu-velko: the Wayland compositor at %s %s over a protocol error (error %u on "
                 "%s@%u)\n",
                 whereCompositorIs().c_str(), what, code, interface->name, id);
    return true;
  }

  // ---- listeners (defined below the class) ------------------------------------------------

  static Client& of(void* data) { return *static_cast<Client*>(data); }
  static const wl_registry_listener kRegistryListener;
  static const wl_shm_listener kShmListener;
  static const wl_output_listener kOutputListener;
  static const wl_surface_listener kSurfaceListener;
  static const wp_fractional_scale_v1_listener kFractionalScaleListener;
  static const xdg_wm_base_listener kWmBaseListener;
  static const xdg_surface_listener kXdgSurfaceListener;
  static const xdg_toplevel_listener kToplevelListener;
  static const zxdg_toplevel_decoration_v1_listener kDecorationListener;
  static const wl_seat_listener kSeatListener;
  static const wl_keyboard_listener kKeyboardListener;
  static const libdecor_interface kDecorInterface;
  static const libdecor_frame_interface kFrameInterface;

  const WindowConfig& config_;
  Host& host_;
  std::optional<desktop::CloseSignals> signals_;
  Connection c_;
  Outputs out_;
  Window w_;
  Input in_;
  std::unique_ptr<ShmBuffers> buffers_;
  Size asked_;  // by the last xdg_toplevel.configure
  bool configured_ = false;
  bool commitWanted_ = false;
  bool firstFrameShown_ = false;  // committed since the first configure: the timer runs
  bool reading_ = false;          // between wl_display_prepare_read and the read's end
  Size surface_{config_.width, config_.height};  // the window's size in logical pixels
  int preferredScale_ = 0;   // wl_surface.preferred_buffer_scale; 0 until the compositor sends one
  int fractional120_ = 0;    // wp_fractional_scale_v1.preferred_scale; 0 until one comes
  int sentBufferScale_ = 1;  // the last wl_surface.set_buffer_scale
  bool shownFractional_ = false;  // the viewport's destination is set
  int exitCode_ = -1;
};

const wl_registry_listener Client::kRegistryListener = {
    .global =
        [](void* data, wl_registry*, std::uint32_t name, const char* interface,
           std::uint32_t version) {
          Offers& o = of(data).c_.offers;
          const Offer offer{name, version};
          const auto is = [interface](const wl_interface& i) {
            return std::strcmp(interface, i.name) == 0;
          };
          if (is(wl_compositor_interface)) o.compositor = offer;
          if (is(wl_shm_interface)) o.shm = offer;
          if (is(xdg_wm_base_interface)) o.wmBase = offer;
          if (is(zxdg_decoration_manager_v1_interface)) o.decorations = offer;
          if (is(wp_fractional_scale_manager_v1_interface)) o.fractionalScale = offer;
          if (is(wp_viewporter_interface)) o.viewporter = offer;
          if (is(wl_seat_interface) && !o.seat.offered()) o.seat = offer;
          if (is(wl_output_interface)) {
            // Bound at once, also when it comes later (a monitor plugged in): its scale may
            // decide the buffer scale once the surface is on it.
            Client& c = of(data);
            const std::uint32_t v = version < kOutputVersion ? version : kOutputVersion;
            auto* output = static_cast<wl_output*>(
                wl_registry_bind(c.c_.registry, name, &wl_output_interface, v));
            wl_output_add_listener(output, &kOutputListener, data);
            c.out_.all.push_back({name, output, 1});
          }
        },
    .global_remove =
        [](void* data, wl_registry*, std::uint32_t name) {
          Client& c = of(data);
          Outputs& outputs = c.out_;
          for (auto o = outputs.all.begin(); o != outputs.all.end(); ++o) {
            if (o->name != name) continue;
            // A monitor unplugged: the surface is no longer on it.
            std::erase(outputs.entered, o->output);
            Outputs::release(o->output);
            outputs.all.erase(o);
            c.handle(Event{Event::kScaleChanged});
            return;
          }
          if (name != c.c_.offers.seat.name || c.in_.seat == nullptr) return;
          // The seat went (its keyboard unplugged): nothing types until another comes.
          c.in_.releaseKeyboard();
        },
};

const wl_shm_listener Client::kShmListener = {
    .format =
        [](void* data, wl_shm*, std::uint32_t format) {
          Connection& c = of(data).c_;
          if (format == WL_SHM_FORMAT_XRGB8888) c.xrgb = true;
        },
};

const wl_output_listener Client::kOutputListener = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
    .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .done =
        [](void* data, wl_output* output) {
          // The output's properties are complete: a new scale takes effect now.
          Client& c = of(data);
          if (std::find(c.out_.entered.begin(), c.out_.entered.end(), output) !=
              c.out_.entered.end())
            c.handle(Event{Event::kScaleChanged});
        },
    .scale =
        [](void* data, wl_output* output, std::int32_t factor) {
          if (Outputs::Output* o = of(data).out_.find(output)) o->scale = factor;
        },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const wl_surface_listener Client::kSurfaceListener = {
    .enter =
        [](void* data, wl_surface*, wl_output* output) {
          Client& c = of(data);
          if (c.out_.find(output) == nullptr) return;  // libdecor's own binding of it
          c.out_.entered.push_back(output);
          c.handle(Event{Event::kScaleChanged});
        },
    .leave =
        [](void* data, wl_surface*, wl_output* output) {
          Client& c = of(data);
          std::erase(c.out_.entered, output);
          c.handle(Event{Event::kScaleChanged});
        },
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
    .preferred_buffer_scale =
        [](void* data, wl_surface*, std::int32_t factor) {
          Client& c = of(data);
          c.preferredScale_ = factor;
          c.handle(Event{Event::kScaleChanged});
        },
    .preferred_buffer_transform = [](void*, wl_surface*, std::uint32_t) {},
#endif
};

const wp_fractional_scale_v1_listener Client::kFractionalScaleListener = {
    .preferred_scale =
        [](void* data, wp_fractional_scale_v1*, std::uint32_t scale120) {
          of(data).handle(
              Event{.kind = Event::kFractionalScale, .scale120 = static_cast<int>(scale120)});
        },
};

const xdg_wm_base_listener Client::kWmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_surface_listener Client::kXdgSurfaceListener = {
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
          Client& c = of(data);
          xdg_surface_ack_configure(surface, serial);
          c.handle(Event{Event::kConfigure, 0, c.asked_.width, c.asked_.height});
        },
};

const xdg_toplevel_listener Client::kToplevelListener = {
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
          // Applies with the xdg_surface.configure that follows.
          of(data).asked_ = {width, height};
        },
    .close = [](void* data, xdg_toplevel*) { of(data).handle(Event{Event::kClose}); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_seat_listener Client::kSeatListener = {
    .capabilities =
        [](void* data, wl_seat* seat, std::uint32_t caps) {
          Input& in = of(data).in_;
          const bool has = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
          if (has && in.keyboard == nullptr) {
            in.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(in.keyboard, &kKeyboardListener, data);
          } else if (!has) {
            in.releaseKeyboard();
          }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_keyboard_listener Client::kKeyboardListener = {
    .keymap =
        [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
          Input& in = of(data).in_;
          if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
              // The text ends in a NUL, which xkbcommon is not given.
              const char* chars = static_cast<const char*>(text);
              if (!in.keys.useKeymapText(std::string_view(chars, strnlen(chars, size))))
                std::fputs(
                    "zozu-velko: the compositor's keymap does not compile; typed keys "
                    "are ignored\n",
                    stderr);
              munmap(text, size);
            }
          }
          close(fd);
        },
    .enter =
        [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
          // Keys already down when the window gets the keyboard were typed elsewhere.
        },
    .leave = [](void* data, wl_keyboard*, std::uint32_t,
                wl_surface*) { of(data).handle(Event{Event::kKeyboardLeft}); },
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
           std::uint32_t state) {
          // xkb numbers keys as the evdev code plus 8.
          const auto kind =
              state == WL_KEYBOARD_KEY_STATE_PRESSED ? Event::kKeyDown : Event::kKeyUp;
          of(data).handle(Event{kind, key + 8});
        },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked, std::uint32_t group) {
          of(data).in_.keys.updateModifiers(depressed, latched, locked, group);
        },
    .repeat_info = [](void* data, wl_keyboard*, std::int32_t rate,
                      std::int32_t delay) { of(data).in_.repeat.setRate(rate, delay); },
};

const zxdg_toplevel_decoration_v1_listener Client::kDecorationListener = {
    .configure = [](void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {},
};

const libdecor_interface Client::kDecorInterface = {
    .error =
        [](libdecor*, libdecor_error, const char* message) {
          // libdecor gives no user data here; it reports only what makes the window
          // impossible, so the program ends at once.
          std::fprintf(stderr, "zozu-velko: libdecor cannot decorate the window: %s\n", message);
          std::_Exit(1);
        },
    // libdecor's spare slots, named so that every field has a value.
    .reserved0 = nullptr,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .reserved4 = nullptr,
    .reserved5 = nullptr,
    .reserved6 = nullptr,
    .reserved7 = nullptr,
    .reserved8 = nullptr,
    .reserved9 = nullptr,
};

const libdecor_frame_interface Client::kFrameInterface = {
    .configure =
        [](libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
          Client& c = of(data);
          int width = 0;
          int height = 0;
          // No size, or none yet: the window keeps the size it has.
          if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height) ||
              width <= 0 || height <= 0) {
            width = c.surface_.width;
            height = c.surface_.height;
          }
          libdecor_state* state = libdecor_state_new(width, height);
          libdecor_frame_commit(frame, state, configuration);
          libdecor_state_free(state);
          c.handle(Event{Event::kConfigure, 0, width, height});
        },
    .close = [](libdecor_frame*, void* data) { of(data).handle(Event{Event::kClose}); },
    .commit = [](libdecor_frame*, void* data) { of(data).commitWanted_ = true; },
    .dismiss_popup = [](libdecor_frame*, const char*, void*) {},
    // libdecor's spare slots, named so that every field has a value.
    .reserved0 = nullptr,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .reserved4 = nullptr,
    .reserved5 = nullptr,
    .reserved6 = nullptr,
    .reserved7 = nullptr,
    .reserved8 = nullptr,
    .reserved9 = nullptr,
};

}  // namespace

std::string whereCompositorIs() {
  if (platform::environmentValue("WAYLAND_SOCKET") != nullptr)
    return "the socket WAYLAND_SOCKET passes";
  const char* name = platform::environmentValue("WAYLAND_DISPLAY");
  if (name != nullptr && name[0] == '/') return std::string(name) + " (WAYLAND_DISPLAY)";
  const std::string socket = name != nullptr ? name : "wayland-0";
  const std::string why = name != nullptr ? "WAYLAND_DISPLAY" : "WAYLAND_DISPLAY is not set";
  const char* runtime = platform::environmentValue("XDG_RUNTIME_DIR");
  if (runtime == nullptr) return socket + " (" + why + "; XDG_RUNTIME_DIR, its folder, is not set)";
  return std::string(runtime) + "/" + socket + " (" + why + ")";
}

int runWindow(const WindowConfig& config, Host& host) {
  Client client(config, host);
  return client.run();
}

}  // namespace zv::wayland

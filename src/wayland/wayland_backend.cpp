// Wayland backend: the game window as a native Wayland client on libwayland-client, its frame in
// wl_shm buffers (shm_buffers.cpp), one poll() loop on the display's descriptor and a signalfd,
// with the 90 ms tick and the key repeat as deadlines of that poll.
//
// The window is a wl_surface with the xdg_toplevel role (xdg-shell): the caption as title, the
// desktop entry's name as app_id (so the shell shows the program's icon), and one size as both
// its minimum and maximum, which keeps it at the client area's size. Its decorations are decided
// once, after the first registry roundtrip, and the toplevel is never remade: where the
// compositor offers zxdg_decoration_manager_v1 (KDE, sway, cage...) it draws them itself
// (server side); where it does not (GNOME's mutter, weston), libdecor makes the toplevel and its
// plugin draws a title bar on the client's side. The protocol code for xdg-shell and
// xdg-decoration is what wayland-scanner makes of Debian's wayland-protocols, committed in
// protocols/ (protocols/generate.sh; a test regenerates it and compares the bytes), so that a
// build needs neither the scanner nor the XML.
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
//   - Buffer scale 1: a high-density output magnifies the window itself.
//   - The tick starts with the first frame shown, after the compositor's first configure: a
//     compositor that never configures the window never runs the game either.
// DEPENDENCIES: libwayland-client, libdecor-0 (its plugin only where there is no xdg-decoration),
//   libxkbcommon (through zv_desktop); Linux (memfd_create, signalfd).
#include "wayland/wayland_backend.h"

#include <errno.h>
#include <libdecor.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/close_signals.h"
#include "desktop/keyboard.h"
#include "platform/environment.h"
#include "platform/tick_schedule.h"
#include "wayland/key_repeat.h"
#include "wayland/protocols/xdg-decoration-unstable-v1-client-protocol.h"
#include "wayland/protocols/xdg-shell-client-protocol.h"
#include "wayland/shm_buffers.h"

namespace zv::wayland {
namespace {

using platform::Host;
using platform::WindowConfig;
using Clock = std::chrono::steady_clock;

// The desktop entry's name (packaging/), which shells match app_id against.
constexpr char kAppId[] = ZV_APP_ID;

// The highest version of each interface the code below handles every event of.
constexpr std::uint32_t kCompositorVersion = 4;  // wl_surface.damage_buffer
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
  bool xrgb = false;  // wl_shm offers XRGB8888

  ~Connection() {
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

  ~Window() {
    if (decoration != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration);
    if (toplevel != nullptr) xdg_toplevel_destroy(toplevel);
    if (xdgSurface != nullptr) xdg_surface_destroy(xdgSurface);
    if (frame != nullptr) libdecor_frame_unref(frame);
    if (surface != nullptr) wl_surface_destroy(surface);
    if (decor != nullptr) libdecor_unref(decor);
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

// What the listeners pass on to the game, through Client::handle().
struct Event {
  enum Kind { kKeyDown, kKeyUp, kKeyRepeat, kKeyboardLeft, kConfigure, kClose } kind;
  std::uint32_t key = 0;  // an xkb key code (evdev + 8): kKeyDown, kKeyUp, kKeyRepeat
  int width = 0;          // kConfigure: the size the compositor asks for; 0 leaves it to us
  int height = 0;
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
    return loop();
  }

 private:
  // ---- start -------------------------------------------------------------------------------

  bool setUp() {
    c_.registry = wl_display_get_registry(c_.display);
    wl_registry_add_listener(c_.registry, &kRegistryListener, this);
    if (wl_display_roundtrip(c_.display) < 0) return failedAtStart();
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
    // Decided once: the compositor's own decorations where it offers them, else libdecor's.
    const bool serverSide = o.decorations.offered();
    if (serverSide) {
      c_.wmBase = bind<xdg_wm_base>(o.wmBase, &xdg_wm_base_interface, kWmBaseVersion);
      xdg_wm_base_add_listener(c_.wmBase, &kWmBaseListener, this);
      c_.decorations = bind<zxdg_decoration_manager_v1>(
          o.decorations, &zxdg_decoration_manager_v1_interface, kDecorationVersion);
    }
    // The formats (and the seat's capabilities) arrive now.
    if (wl_display_roundtrip(c_.display) < 0) return failedAtStart();
    if (!c_.xrgb) {
      std::fprintf(stderr,
                   "zozu-velko: the Wayland compositor at %s offers wl_shm without its XRGB8888 "
                   "pixel format: the window's pixels cannot be sent\n",
                   whereCompositorIs().c_str());
      return false;
    }
    if (!makeBuffers(config_.width, config_.height)) return false;

    w_.surface = wl_compositor_create_surface(c_.compositor);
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
    if (wl_display_flush(c_.display) < 0 && errno != EAGAIN && errno != EPIPE)
      return failedAtStart();
    return exitCode_ < 0;
  }

  template <typename T>
  T* bind(const Offer& offer, const wl_interface* interface, std::uint32_t highest) {
    const std::uint32_t version = offer.version < highest ? offer.version : highest;
    return static_cast<T*>(wl_registry_bind(c_.registry, offer.name, interface, version));
  }

  bool makeBuffers(int width, int height) {
    buffers_.reset();
    buffers_ = ShmBuffers::create(c_.shm, width, height, 1);
    if (buffers_ != nullptr) return true;
    std::fprintf(stderr, "zozu-velko: no shared memory for the window's %d x %d pixels: %s\n",
                 width, height, std::strerror(errno));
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

  // ---- the loop ----------------------------------------------------------------------------

  int loop() {
    wl_display* d = c_.display;
    const int fd = wl_display_get_fd(d);
    for (;;) {
      // What the last handler changed goes out before the loop waits or handles more.
      present();
      if (exitCode_ >= 0) return exitCode_;

      const auto now = Clock::now();
      if (ticks_ && ticks_->due(now)) {
        host_.onTick();
        ticks_->ran(now);
        continue;
      }
      if (in_.repeat.due(now)) {
        handle(Event{Event::kKeyRepeat, in_.repeat.key()});
        in_.repeat.ran(now);
        continue;
      }
      // Events already read are handled before the loop sleeps.
      if (wl_display_prepare_read(d) != 0) {
        if (wl_display_dispatch_pending(d) < 0) return failed();
        continue;
      }
      bool writing = false;
      if (wl_display_flush(d) < 0) {
        if (errno == EAGAIN) {
          writing = true;  // the socket is full: wait until it takes more
        } else if (errno != EPIPE) {
          wl_display_cancel_read(d);
          return failed();
        }
        // EPIPE: the compositor has gone; what it sent last (a protocol error, say) is still
        // to be read, and the poll below sees the hang-up.
      }
      pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0},
                       {signals_->fd(), POLLIN, 0}};
      if (::poll(fds, 2, waitMs(now)) < 0) {
        wl_display_cancel_read(d);
        if (errno == EINTR) continue;
        std::perror("zozu-velko: poll");
        return 1;
      }
      if (fds[1].revents != 0) {  // SIGINT, SIGTERM or SIGHUP: a close
        wl_display_cancel_read(d);
        return 0;
      }
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        // A hang-up with nothing left to read makes this fail (EPIPE).
        if (wl_display_read_events(d) < 0) return failed();
      } else {
        wl_display_cancel_read(d);
      }
      if (wl_display_dispatch_pending(d) < 0) return failed();
    }
  }

  // The longest sleep that misses neither the tick nor a key repeat; -1 waits for events.
  int waitMs(Clock::time_point now) const {
    int wait = ticks_ ? ticks_->waitMs(now) : -1;
    const int repeat = in_.repeat.waitMs(now);
    if (repeat >= 0 && (wait < 0 || repeat < wait)) wait = repeat;
    return wait;
  }

  // Shows what changed, once the window is configured and a buffer is free; commits what a
  // configure asked for as well.
  void present() {
    if (buffers_ == nullptr) return;
    buffers_->changed(host_.takeChangedAreas());
    if (!configured_) return;
    if (buffers_->pending() && buffers_->attach(host_.frame(), w_.surface,
                                                wl_surface_get_version(w_.surface) >=
                                                    WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION))
      commitWanted_ = true;
    if (!commitWanted_) return;
    wl_surface_commit(w_.surface);
    commitWanted_ = false;
    // The game's timer starts with the first frame the player can see.
    if (!ticks_) ticks_.emplace(std::chrono::milliseconds(config_.tickIntervalMs), Clock::now());
  }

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
    }
  }

  // The compositor configured the window (acknowledged by the caller): a size it gives becomes
  // the client area (a maximized or fullscreen window; the game shows its background beyond the
  // scene), and the next commit applies the configure.
  void configure(int width, int height) {
    const Framebuffer& frame = host_.frame();
    if (width > 0 && height > 0 && (width != frame.width() || height != frame.height())) {
      host_.onResize(width, height);  // the whole frame is now a changed area
      if (!makeBuffers(width, height)) return;
      setOpaque(width, height);
    }
    configured_ = true;
    commitWanted_ = true;
  }

  // ---- failures ----------------------------------------------------------------------------

  // The connection failed while the window was being made.
  bool failedAtStart() {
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
  int failed() {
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
  static const xdg_wm_base_listener kWmBaseListener;
  static const xdg_surface_listener kXdgSurfaceListener;
  static const xdg_toplevel_listener kToplevelListener;
  static const zxdg_toplevel_decoration_v1_listener kDecorationListener;
  static const wl_seat_listener kSeatListener;
  static const wl_keyboard_listener kKeyboardListener;
  static const libdecor_interface kDecorInterface;
  static const libdecor_frame_interface kFrameInterface;

  struct Size {
    int width = 0;
    int height = 0;
  };

  const WindowConfig& config_;
  Host& host_;
  std::optional<desktop::CloseSignals> signals_;
  Connection c_;
  Window w_;
  Input in_;
  std::unique_ptr<ShmBuffers> buffers_;
  std::optional<platform::TickSchedule> ticks_;
  Size asked_;  // by the last xdg_toplevel.configure
  bool configured_ = false;
  bool commitWanted_ = false;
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
          if (is(wl_seat_interface) && !o.seat.offered()) o.seat = offer;
        },
    .global_remove =
        [](void* data, wl_registry*, std::uint32_t name) {
          Client& c = of(data);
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
            width = c.host_.frame().width();
            height = c.host_.frame().height();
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

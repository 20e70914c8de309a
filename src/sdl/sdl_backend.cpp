// SDL2 backend: the game window through SDL's video subsystem (native Wayland, and X11 where
// the own X11 backend is not used).
//
// LIMITATIONS: on Wayland the compositor places the window (no start position) and draws the
//   frame itself; SDL 2.26 has no software window framebuffer there, so the window surface
//   goes through an OpenGL renderer (Mesa's software GL where there is no GPU), which costs
//   tens of megabytes. On X11 the window surface is a plain XImage; a screen whose default
//   visual SDL cannot draw into (30-bit colour) gets a window of a 24- or 32-bit visual, or a
//   clear error where the screen has none.
// DEPENDENCIES: SDL2 (Debian's libsdl2-2.0-0); on X11 also Xlib, in sdl_x11.cpp; on Wayland
//   libwayland-client, in sdl_wayland.cpp.
#include "sdl/sdl_backend.h"

#include <SDL.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "sdl/sdl_wayland.h"
#include "sdl/sdl_x11.h"
#include "text/typed_text.h"

namespace zv::sdl {
namespace {

using platform::Host;
using platform::WindowConfig;

using Clock = std::chrono::steady_clock;

// Every SDL resource the loop owns, released in reverse order of creation.
struct SdlState {
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // the window's surface; invalid after a size change
  SDL_Surface* frame = nullptr;    // wraps the host's framebuffer without copying
  const void* framePixels = nullptr;
  bool sdlUp = false;

  ~SdlState() {
    if (frame != nullptr) SDL_FreeSurface(frame);
    if (window != nullptr) SDL_DestroyWindow(window);
    if (sdlUp) SDL_Quit();
  }
};

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? std::string(v) : std::string(fallback);
}

bool isDesktopDriver(const char* driver) {
  return driver != nullptr &&
         (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

// What SDL's driver `name` connects to, for messages: `the X display ":3" (DISPLAY)`.
std::string target(const std::string& name) {
  if (name == "x11") {
    const std::string d = envOr("DISPLAY", "");
    return d.empty() ? "an X display (DISPLAY is not set)"
                     : "the X display \"" + d + "\" (DISPLAY)";
  }
  if (name == "wayland") {
    const std::string w = envOr("WAYLAND_DISPLAY", "");
    return w.empty() ? "the Wayland compositor \"wayland-0\" (WAYLAND_DISPLAY is not set)"
                     : "the Wayland compositor \"" + w + "\" (WAYLAND_DISPLAY)";
  }
  return "its \"" + name + "\" video driver";
}

// Starts SDL's video subsystem on a desktop display. SDL_VIDEODRIVER, when set, is the user's
// choice; otherwise Wayland where WAYLAND_DISPLAY names a compositor, then X11 where DISPLAY
// names a server, each asked for by name, so that SDL never falls back to a driver that shows
// nothing and every failure names what was tried. Prints one line and returns false on failure.
bool openVideo(SdlState& s) {
  // Only video and timer: the joystick and sensor subsystems would wake the loop every 3 s.
  if (SDL_Init(SDL_INIT_TIMER) != 0) {
    std::fprintf(stderr, "zozu-velko: SDL cannot start: %s\n", SDL_GetError());
    return false;
  }
  s.sdlUp = true;
  // SDL turns SIGINT and SIGTERM into a quit event; a hang-up is a close as well, so it is
  // passed on as SIGTERM (raise is safe in a signal handler).
  struct sigaction hangUp {};
  hangUp.sa_handler = [](int) { raise(SIGTERM); };
  sigaction(SIGHUP, &hangUp, nullptr);
  const std::string forced = envOr("SDL_VIDEODRIVER", "");
  if (!forced.empty()) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "zozu-velko: SDL_VIDEODRIVER=%s: SDL cannot open %s: %s\n",
                   forced.c_str(), target(forced).c_str(), SDL_GetError());
      return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!isDesktopDriver(driver)) {
      std::fprintf(stderr,
                   "zozu-velko: SDL_VIDEODRIVER=%s chose SDL's \"%s\" video driver, which shows "
                   "no window; unset SDL_VIDEODRIVER or set it to x11 or wayland\n",
                   forced.c_str(), driver != nullptr ? driver : "");
      return false;
    }
    return true;
  }
  std::string tried;
  for (const char* name : {"wayland", "x11"}) {
    if (envOr(std::strcmp(name, "x11") == 0 ? "DISPLAY" : "WAYLAND_DISPLAY", "").empty()) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    tried += (tried.empty() ? "" : ", nor ") + target(name) + ": " + SDL_GetError();
  }
  if (tried.empty())
    std::fputs("zozu-velko: no desktop display: neither DISPLAY nor WAYLAND_DISPLAY is set\n",
               stderr);
  else
    std::fprintf(stderr, "zozu-velko: cannot open %s\n", tried.c_str());
  return false;
}

bool makeWindow(SdlState& s, const WindowConfig& config) {
  // The border is fixed: on Wayland the window is not resizable (the compositor gets the same
  // minimum and maximum size, and no maximize). On X11 it starts resizable, so that maximize
  // can still enlarge it, with Motif hints against dragging the border; X11Window::onShown()
  // fixes the size too where the window manager shows that it ignores those hints.
  const bool x11 = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
  s.window = SDL_CreateWindow(std::string(config.caption).c_str(), config.x, config.y, config.width,
                              config.height, SDL_WINDOW_HIDDEN | (x11 ? SDL_WINDOW_RESIZABLE : 0));
  if (s.window == nullptr) {
    std::fprintf(stderr, "zozu-velko: SDL cannot create the window: %s\n", SDL_GetError());
    return false;
  }
  if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<std::uint32_t*>(config.icon.data()), config.iconSize, config.iconSize, 32,
          config.iconSize * 4, SDL_PIXELFORMAT_ARGB8888)) {
    SDL_SetWindowIcon(s.window, icon);
    SDL_FreeSurface(icon);
  }
  return true;
}

bool reportNoSurface() {
  std::fprintf(stderr, "zozu-velko: SDL cannot draw into the window (%s video driver): %s\n",
               SDL_GetCurrentVideoDriver(), SDL_GetError());
  return false;
}

// Makes the (still hidden) window and its surface. On X11 the surface is a plain XImage in the
// window's visual; where SDL has no pixel format for the screen's default visual (30-bit
// colour), the window is made again with a visual of 8 bits per channel.
bool makeDrawableWindow(SdlState& s, const WindowConfig& config) {
  if (!makeWindow(s, config)) return false;
  s.surface = SDL_GetWindowSurface(s.window);
  if (s.surface != nullptr) return true;
  const std::string reason = SDL_GetError();
  const unsigned long visual = plainX11Visual(s.window);
  if (visual == 0) return reportNoSurface();
  SDL_DestroyWindow(s.window);
  s.window = nullptr;
  SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual).c_str());
  if (!makeWindow(s, config)) return false;
  s.surface = SDL_GetWindowSurface(s.window);
  return s.surface != nullptr || reportNoSurface();
}

// Makes `frame` wrap the host's current framebuffer (its pixels move when it is resized).
bool wrapFrame(SdlState& s, const Framebuffer& fb) {
  const void* pixels = fb.pixels().data();
  if (s.frame != nullptr && s.framePixels == pixels && s.frame->w == fb.width() &&
      s.frame->h == fb.height())
    return true;
  if (s.frame != nullptr) SDL_FreeSurface(s.frame);
  s.frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(pixels), fb.width(), fb.height(),
                                               24, fb.width() * 3, SDL_PIXELFORMAT_RGB24);
  s.framePixels = pixels;
  if (s.frame == nullptr)
    std::fprintf(stderr, "zozu-velko: cannot wrap the framebuffer: %s\n", SDL_GetError());
  return s.frame != nullptr;
}

// Copies the given areas of the host's frame to the window and presents just those.
void present(SdlState& s, Host& host, const std::vector<Rect>& areas) {
  if (areas.empty() || s.surface == nullptr || !wrapFrame(s, host.frame())) return;
  std::vector<SDL_Rect> rects;
  rects.reserve(areas.size());
  for (const Rect& a : areas) {
    SDL_Rect r{static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(a.w),
               static_cast<int>(a.h)};
    SDL_Rect dst = r;
    SDL_BlitSurface(s.frame, &r, s.surface, &dst);
    rects.push_back(r);
  }
  SDL_UpdateWindowSurfaceRects(s.window, rects.data(), static_cast<int>(rects.size()));
}

void presentAll(SdlState& s, Host& host) {
  host.takeChangedAreas();
  const Framebuffer& fb = host.frame();
  present(s, host, {Rect{0, 0, fb.width(), fb.height()}});
}

// Fetches the window surface again and has the host redraw at the window's current size.
bool resync(SdlState& s, Host& host) {
  s.surface = SDL_GetWindowSurface(s.window);
  if (s.surface == nullptr) return reportNoSurface();
  const Framebuffer& fb = host.frame();
  if (fb.width() != s.surface->w || fb.height() != s.surface->h)
    host.onResize(s.surface->w, s.surface->h);
  presentAll(s, host);
  return true;
}

// The event loop and what it needs between events.
class Loop {
 public:
  Loop(SdlState& s, Host& host, X11Window& x11) : s_(s), host_(host), x11_(x11) {}

  int run(int tickIntervalMs) {
    const auto interval = std::chrono::milliseconds(tickIntervalMs);
    auto deadline = Clock::now() + interval;
    for (;;) {
      // Present what the last handlers changed before waiting, so a key shows at once. Until
      // the window is shown nothing is presented: on Wayland a frame drawn earlier never shows.
      if (shown_) present(s_, host_, host_.takeChangedAreas());

      const auto now = Clock::now();
      if (now >= deadline) {
        host_.onTick();
        // A late tick runs once; the ticks missed meanwhile are dropped, not owed.
        deadline += interval;
        if (deadline <= now) deadline = now + interval;
        // One pump per tick whatever the socket says: SDL turns SIGTERM and SIGINT into
        // SDL_QUIT only while it pumps.
        SDL_PumpEvents();
      } else {
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        if (!wait(static_cast<int>(waitMs))) continue;
      }
      if (const auto code = drain(deadline)) return *code;
    }
  }

 private:
  // Waits for the next event or the timeout; true when SDL's queue may hold something. On X11
  // it polls the X connection itself and pumps only when Xlib has events or the socket is
  // readable (or a signal woke the poll): an empty pump costs several failed reads, and
  // SDL_WaitEventTimeout would post itself a wake-up message through a second X connection for
  // every event, which costs a wake-up each and, sent just as the window closes, fails.
  bool wait(int timeoutMs) {
    if (!x11_.onX11()) {
      SDL_Event ev;
      if (SDL_WaitEventTimeout(&ev, timeoutMs) == 0) return false;
      waited_ = ev;  // taken off the queue already: drain() handles it first
      return true;
    }
    if (!x11_.eventsQueued() && !waitReadable(x11_.fd(), timeoutMs)) return false;
    SDL_PumpEvents();
    return true;
  }

  // Handles what SDL has queued, without pumping, but never past a due tick. Returns the exit
  // code once the window is closed.
  std::optional<int> drain(Clock::time_point deadline) {
    if (waited_) {
      const SDL_Event first = *waited_;
      waited_.reset();
      if (const auto code = handle(first)) return code;
    }
    SDL_Event ev;
    while (Clock::now() < deadline &&
           SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
      if (const auto code = handle(ev)) return code;
    }
    if (x11_.destroyed()) return 0;  // another client destroyed the window: a close
    return std::nullopt;
  }

  std::optional<int> handle(const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_QUIT:
        // A close, SIGINT or SIGTERM; on Wayland also a lost compositor, which is no close.
        if (waylandConnectionLost(s_.window)) {
          std::fputs("zozu-velko: lost the connection to the Wayland compositor\n", stderr);
          return 1;
        }
        return 0;
      case SDL_TEXTINPUT:
        // SDL hands over valid UTF-8; each character is one key, repeats included.
        forEachTypedKey(ev.text.text, [&](std::uint16_t code) { host_.onCharacter(code); });
        return std::nullopt;
      case SDL_WINDOWEVENT:
        return onWindowEvent(ev.window.event);
      default:
        return std::nullopt;
    }
  }

  std::optional<int> onWindowEvent(std::uint8_t event) {
    switch (event) {
      case SDL_WINDOWEVENT_CLOSE:
        return 0;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_RESIZED:
        if (!resync(s_, host_)) return 1;
        return std::nullopt;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
        shown_ = true;
        presentAll(s_, host_);
        if (event == SDL_WINDOWEVENT_SHOWN) x11_.onShown();
        return std::nullopt;
      case SDL_WINDOWEVENT_MOVED:
        // On Wayland the compositor's first configure comes as a move to (0, 0): a frame
        // presented before it may never show, so present again.
        presentAll(s_, host_);
        x11_.checkPlace();
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  SdlState& s_;
  Host& host_;
  X11Window& x11_;
  bool shown_ = false;
  std::optional<SDL_Event> waited_;
};

}  // namespace

int runWindow(const WindowConfig& config, Host& host) {
  SdlState s;
  if (!openVideo(s)) return 1;
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
    // SDL would otherwise back the window surface with OpenGL, which costs ~90 MB resident.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  } else {
    // SDL 2.26 has no plain framebuffer on Wayland: with acceleration off the window surface
    // would be missing and the window would never show.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1", SDL_HINT_OVERRIDE);
  }
  if (!makeDrawableWindow(s, config)) return 1;
  const Framebuffer& fb = host.frame();
  if (fb.width() != s.surface->w || fb.height() != s.surface->h)
    host.onResize(s.surface->w, s.surface->h);
  X11Window x11(s.window, config.x, config.y);
  SDL_ShowWindow(s.window);
  SDL_StartTextInput();
  const int code = Loop(s, host, x11).run(config.tickIntervalMs);
  if (x11.destroyed()) {
    // SDL_DestroyWindow and SDL_Quit would wait for the unmapping of a window that no longer
    // exists, forever: leave SDL as it is; the process ends and the system frees the rest.
    s.window = nullptr;
    s.sdlUp = false;
  }
  return code;
}

}  // namespace zv::sdl

// SDL2 backend: the game window through SDL's video subsystem (native Wayland, and X11 where
// the own X11 backend is not used).
//
// LIMITATIONS: on Wayland the compositor places the window (no start position) and draws the
//   frame itself; SDL 2.26 has no software window framebuffer there.
// DEPENDENCIES: SDL2 (Debian's libsdl2-2.0-0); on X11 also Xlib, in sdl_x11.cpp.
#include "sdl/sdl_backend.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
  bool videoUp = false;

  ~SdlState() {
    if (frame != nullptr) SDL_FreeSurface(frame);
    if (window != nullptr) SDL_DestroyWindow(window);
    if (videoUp) SDL_Quit();
  }
};

bool fail(const char* what) {
  std::fprintf(stderr, "zozu-velko: %s: %s\n", what, SDL_GetError());
  return false;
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
  return s.frame != nullptr || fail("cannot wrap the framebuffer");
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
  const Framebuffer& fb = host.frame();
  present(s, host, {Rect{0, 0, fb.width(), fb.height()}});
}

// Fetches the window surface again and has the host redraw at the window's current size.
void resync(SdlState& s, Host& host) {
  s.surface = SDL_GetWindowSurface(s.window);
  if (s.surface == nullptr) return;
  const Framebuffer& fb = host.frame();
  if (fb.width() != s.surface->w || fb.height() != s.surface->h)
    host.onResize(s.surface->w, s.surface->h);
  host.takeChangedAreas();
  presentAll(s, host);
}

// Waits until the next event or the timeout. On X11 it polls the X connection itself:
// SDL_WaitEventTimeout would post itself a wake-up message through a second X connection for
// every event, which costs a wake-up each and, sent just as the window closes, fails with
// BadWindow and makes Xlib end the process with code 1. SDL_PollEvent has read everything the
// connection had, so nothing can be waiting unseen in Xlib's queue; a signal ends the poll early.
bool waitEvent(int xfd, SDL_Event& ev, int timeoutMs) {
  if (SDL_PollEvent(&ev) != 0) return true;
  if (xfd < 0) return SDL_WaitEventTimeout(&ev, timeoutMs) != 0;
  waitReadable(xfd, timeoutMs);
  return SDL_PollEvent(&ev) != 0;
}

// Picks the video driver: X11 unless a Wayland session is there (or the user chose one), so
// that a missing X server is reported as such rather than by a failed Wayland probe.
bool chooseDriver() {
  if (std::getenv("SDL_VIDEODRIVER") != nullptr) return true;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool hasX = display != nullptr && *display != 0;
  const bool hasWayland = wayland != nullptr && *wayland != 0;
  if (!hasX && !hasWayland) {
    std::fputs("zozu-velko: no desktop display: DISPLAY is not set\n", stderr);
    return false;
  }
  if (!hasWayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  return true;
}

}  // namespace

int runWindow(const WindowConfig& config, Host& host) {
  // Without this SDL backs the window surface with OpenGL, which costs ~100 MB resident.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!chooseDriver()) return 1;
  SdlState s;
  // Only video and timer: the joystick and sensor subsystems would wake the loop every 3 s.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "zozu-velko: cannot open the display %s: %s\n",
                 display != nullptr ? display : "", SDL_GetError());
    return 1;
  }
  s.videoUp = true;
  // SDL falls back to an invisible "offscreen" driver when no display answers; a window there
  // would run unseen, so only a real desktop counts.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr ||
      (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    std::fprintf(stderr, "zozu-velko: no desktop display (set DISPLAY to an X server)\n");
    return 1;
  }
  s.window = SDL_CreateWindow(std::string(config.caption).c_str(), config.x, config.y, config.width,
                              config.height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (s.window == nullptr) return fail("cannot create the window"), 1;
  if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<std::uint32_t*>(config.icon.data()), config.iconSize, config.iconSize, 32,
          config.iconSize * 4, SDL_PIXELFORMAT_ARGB8888)) {
    SDL_SetWindowIcon(s.window, icon);
    SDL_FreeSurface(icon);
  }
  const int xfd = setUpX11(s.window);
  SDL_ShowWindow(s.window);
  SDL_StartTextInput();
  resync(s, host);

  const auto interval = std::chrono::milliseconds(config.tickIntervalMs);
  auto deadline = Clock::now() + interval;
  for (;;) {
    // Present what the last handlers changed before waiting, so a key shows at once.
    present(s, host, host.takeChangedAreas());

    const auto now = Clock::now();
    if (now >= deadline) {
      host.onTick();
      // A late tick runs once; the ticks missed meanwhile are dropped, not owed.
      deadline += interval;
      if (deadline <= now) deadline = now + interval;
      continue;
    }
    const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    SDL_Event ev;
    if (!waitEvent(xfd, ev, static_cast<int>(waitMs))) continue;
    do {
      switch (ev.type) {
        case SDL_QUIT:
          return 0;
        case SDL_TEXTINPUT:
          // SDL hands over valid UTF-8; each character is one key, repeats included.
          forEachTypedKey(ev.text.text, [&](std::uint16_t code) { host.onCharacter(code); });
          break;
        case SDL_WINDOWEVENT:
          if (ev.window.event == SDL_WINDOWEVENT_CLOSE) return 0;
          if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              ev.window.event == SDL_WINDOWEVENT_RESIZED)
            resync(s, host);
          else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED)
            presentAll(s, host);
          break;
        default:
          break;
      }
      // Drain what is already queued, but never past a due tick.
    } while (Clock::now() < deadline && SDL_PollEvent(&ev) != 0);
  }
}

}  // namespace zv::sdl

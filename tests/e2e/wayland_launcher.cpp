// A launcher for the Wayland activation cases: a plain window that takes the keyboard focus, asks
// the compositor for an activation token (xdg-activation) on the strength of that focus, as a
// desktop's launcher does for the program it starts, and prints it. Then it stays, the window
// the game's has to take the focus from, and says on stdout whenever it gets or loses the
// keyboard and which keys reach it, so a case can tell where the keys go.
//
// Its one argument, where given, is the app_id of the program the token is for. Lines on stdout,
// each flushed: "focus", "token <text>", "key <xkb key code>", "unfocus". Exit 1 with one line
// on stderr where the compositor lacks what it needs; SIGTERM ends it.
//
// Who runs it: tests/e2e/cases_wayland.py (ZV_WAYLAND_LAUNCHER names the program built here).
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 160;
constexpr std::uint32_t kColour = 0xff2050a0;  // a blue no picture of the game has

struct Launcher {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  xdg_wm_base* wmBase = nullptr;
  xdg_activation_v1* activation = nullptr;
  wl_surface* surface = nullptr;
  wl_buffer* buffer = nullptr;
  const char* appId = nullptr;  // of the program the token is for
  bool configured = false;
  bool asked = false;
};

// One line to the test, printf-formatted, flushed at once: the test waits on each.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  std::fflush(stdout);
}

const xdg_activation_token_v1_listener kTokenListener = {
    .done =
        [](void*, xdg_activation_token_v1* token, const char* text) {
          say("token %s", text);
          xdg_activation_token_v1_destroy(token);
        },
};

const wl_keyboard_listener kKeyboardListener = {
    .keymap = [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); },
    .enter =
        [](void* data, wl_keyboard*, std::uint32_t serial, wl_surface*, wl_array*) {
          auto& l = *static_cast<Launcher*>(data);
          say("focus");
          if (l.asked) return;
          // The token is asked for with the focus's serial, as a launcher asks with the serial
          // of the click or key that launches.
          l.asked = true;
          xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(l.activation);
          xdg_activation_token_v1_add_listener(token, &kTokenListener, &l);
          xdg_activation_token_v1_set_serial(token, serial, l.seat);
          xdg_activation_token_v1_set_surface(token, l.surface);
          if (l.appId != nullptr) xdg_activation_token_v1_set_app_id(token, l.appId);
          xdg_activation_token_v1_commit(token);
        },
    .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) { say("unfocus"); },
    .key =
        [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
           std::uint32_t state) {
          if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
          say("key %u", key + 8);
        },
    .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_seat_listener kSeatListener = {
    .capabilities =
        [](void* data, wl_seat* seat, std::uint32_t caps) {
          auto& l = *static_cast<Launcher*>(data);
          if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) == 0 || l.keyboard != nullptr) return;
          l.keyboard = wl_seat_get_keyboard(seat);
          wl_keyboard_add_listener(l.keyboard, &kKeyboardListener, data);
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_registry_listener kRegistryListener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t) {
          auto& l = *static_cast<Launcher*>(data);
          const auto bind = [&](const wl_interface& i, std::uint32_t version) {
            return wl_registry_bind(registry, name, &i, version);
          };
          if (std::strcmp(interface, wl_compositor_interface.name) == 0)
            l.compositor = static_cast<wl_compositor*>(bind(wl_compositor_interface, 4));
          else if (std::strcmp(interface, wl_shm_interface.name) == 0)
            l.shm = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
          else if (std::strcmp(interface, wl_seat_interface.name) == 0 && l.seat == nullptr)
            l.seat = static_cast<wl_seat*>(bind(wl_seat_interface, 5));
          else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
            l.wmBase = static_cast<xdg_wm_base*>(bind(xdg_wm_base_interface, 1));
          else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
            l.activation = static_cast<xdg_activation_v1*>(bind(xdg_activation_v1_interface, 1));
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

const xdg_wm_base_listener kWmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_surface_listener kXdgSurfaceListener = {
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
          auto& l = *static_cast<Launcher*>(data);
          xdg_surface_ack_configure(surface, serial);
          if (l.configured) return;
          l.configured = true;
          wl_surface_attach(l.surface, l.buffer, 0, 0);
          wl_surface_damage(l.surface, 0, 0, kWidth, kHeight);
          wl_surface_commit(l.surface);
        },
};

const xdg_toplevel_listener kToplevelListener = {
    .configure = [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    .close = [](void*, xdg_toplevel*) {},
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

wl_buffer* solidBuffer(wl_shm* shm) {
  const int stride = kWidth * 4;
  const int bytes = stride * kHeight;
  const int fd = memfd_create("zv-launcher", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, bytes) != 0) return nullptr;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(memory);
  for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = kColour;
  munmap(memory, bytes);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, bytes);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fputs("zv-wayland-launcher: no Wayland compositor answers\n", stderr);
    return 1;
  }
  Launcher l;
  if (argc > 1) l.appId = argv[1];
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &l);
  wl_display_roundtrip(display);
  if (l.compositor == nullptr || l.shm == nullptr || l.seat == nullptr || l.wmBase == nullptr ||
      l.activation == nullptr) {
    std::fputs(
        "zv-wayland-launcher: the compositor lacks wl_compositor, wl_shm, wl_seat, "
        "xdg_wm_base or xdg_activation_v1\n",
        stderr);
    return 1;
  }
  xdg_wm_base_add_listener(l.wmBase, &kWmBaseListener, &l);
  wl_seat_add_listener(l.seat, &kSeatListener, &l);
  l.buffer = solidBuffer(l.shm);
  if (l.buffer == nullptr) {
    std::perror("zv-wayland-launcher: shared memory");
    return 1;
  }
  l.surface = wl_compositor_create_surface(l.compositor);
  xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(l.wmBase, l.surface);
  xdg_surface_add_listener(xdgSurface, &kXdgSurfaceListener, &l);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
  xdg_toplevel_add_listener(toplevel, &kToplevelListener, &l);
  xdg_toplevel_set_title(toplevel, "zv launcher");
  xdg_toplevel_set_app_id(toplevel, "zv-launcher");
  wl_surface_commit(l.surface);
  while (wl_display_dispatch(display) >= 0) {
  }
  std::fputs("zv-wayland-launcher: the compositor ended the connection\n", stderr);
  return 1;
}

// The floor the game's Wayland figures are measured against: the least a program can do to show
// the same window and take the same typing on a Wayland compositor. libwayland-client with
// xdg-shell (the protocol code the game compiles) and wl_shm: it opens a 493 x 390 toplevel with
// the game's title and one size as minimum and maximum, shows a start frame read from a 24-bit
// BMP (zozu-replay's shot of the start scene) once the compositor has configured it, reads each
// key press through xkbcommon (the compositor's keymap, one character lookup) and, on every 90 ms
// tick after keys came, commits one damaged rectangle (the character's size) from whichever of
// its two buffers the compositor does not hold. One poll() loop on the display. Nothing else: no
// game, no renderer, no decorations of its own, no key repeat, no error handling beyond exiting.
// SIGTERM ends it.
//
//   zv_floor_wayland START.bmp
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kWidth = 493;
constexpr int kHeight = 390;
constexpr char kCaption[] = "Zozu Velko! v0.1";
constexpr int kRectX = 60, kRectY = 220, kRectSize = 40;  // where the character stands
// 493 * 390 pixels of 4 bytes, 769,080 in all, with no padding between rows. Both buffers share
// one pool, and the second starts at this offset.
constexpr std::size_t kBufferBytes = std::size_t{kWidth} * kHeight * 4;

int fail(const char* what) {
  std::fprintf(stderr, "zv_floor_wayland: %s\n", what);
  return 1;
}

// Takes the highest byte first, so the result doesn't depend on the host's byte order: ED 01 00 00
// gives 0x1ED, 493. It checks no bounds; main tests the file's size before the first call.
std::uint32_t readLe(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Everything the listeners reach.
struct Floor {
  // The globals stay null until the registry announces them. main insists on the first three;
  // without a seat the window still shows but takes no keys.
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;
  wl_seat* seat = nullptr;
  wl_surface* surface = nullptr;
  wl_buffer* buffers[2] = {};
  // True from the commit of a buffer until the compositor's release event for it.
  bool held[2] = {};
  // Starts at 1 so that the first show() takes buffer 0.
  int last = 1;
  bool configured = false;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  // Null until a keymap has arrived and compiled; the key and modifier handlers check it.
  xkb_state* state = nullptr;
  unsigned keys = 0;

  // Attaches a buffer the compositor does not hold, damaging `x, y, w, h`, and commits.
  void show(int x, int y, int w, int h) {
    // Prefers the buffer not shown last, and falls back to the last one if only that is free: with
    // last = 1 and held = {true, false}, i becomes 1.
    const int i = held[1 - last] ? last : 1 - last;
    if (held[i]) return;  // both held: this tick shows nothing
    wl_surface_attach(surface, buffers[i], 0, 0);
    // Damage in buffer pixels needs version 4 of wl_surface, which is why the registry handler
    // binds wl_compositor at 4.
    wl_surface_damage_buffer(surface, x, y, w, h);
    wl_surface_commit(surface);
    held[i] = true;
    last = i;
  }
};

// The user data of the listeners is the Floor in main, which must outlive the event loop.
Floor& of(void* data) {
  return *static_cast<Floor*>(data);
}

// Runs during main's roundtrip, binding each global by its interface name. Of several seats the
// first is kept.
const wl_registry_listener kRegistry = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t) {
          Floor& f = of(data);
          if (std::strcmp(interface, wl_compositor_interface.name) == 0)
            f.compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, 4));
          else if (std::strcmp(interface, wl_shm_interface.name) == 0)
            f.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
          else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
            f.wmBase = static_cast<xdg_wm_base*>(
                wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
          else if (std::strcmp(interface, wl_seat_interface.name) == 0 && f.seat == nullptr)
            f.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 4));
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

const xdg_wm_base_listener kWmBase = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

// Only the two buffers of the Floor carry this listener, so one that isn't the first must be the
// second.
const wl_buffer_listener kBuffer = {
    .release =
        [](void* data, wl_buffer* buffer) {
          Floor& f = of(data);
          f.held[buffer == f.buffers[0] ? 0 : 1] = false;
        },
};

const xdg_surface_listener kXdgSurface = {
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
          Floor& f = of(data);
          // The acknowledgement must come before the commit that answers this configure, which
          // both branches below make.
          xdg_surface_ack_configure(surface, serial);
          // The first configure permits a buffer to be attached, and the start frame maps the
          // window. Later ones need just a commit, since the content and size stay the same.
          if (!f.configured) {
            f.configured = true;
            f.show(0, 0, kWidth, kHeight);
          } else {
            wl_surface_commit(f.surface);
          }
        },
};

// The proposed sizes are ignored because the buffers have one fixed size.
const xdg_toplevel_listener kToplevel = {
    .configure = [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    .close = [](void*, xdg_toplevel*) { std::exit(0); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_keyboard_listener kKeyboard = {
    .keymap =
        [](void* data, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t size) {
          Floor& f = of(data);
          void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
          // The mapping outlives the descriptor, which is the client's to close whether or not
          // mmap worked.
          close(fd);
          if (text == MAP_FAILED) return;
          f.keymap =
              xkb_keymap_new_from_string(f.xkb, static_cast<const char*>(text),
                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
          munmap(text, size);
          if (f.keymap != nullptr) f.state = xkb_state_new(f.keymap);
        },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
           std::uint32_t pressed) {
          Floor& f = of(data);
          // The protocol sends evdev key codes, and XKB's are 8 higher: 30 becomes 38. Keys that
          // give no character, such as Shift alone, return 0 and aren't counted.
          if (pressed == WL_KEYBOARD_KEY_STATE_PRESSED && f.state != nullptr &&
              xkb_state_key_get_utf32(f.state, key + 8) != 0)
            ++f.keys;
        },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked, std::uint32_t group) {
          Floor& f = of(data);
          // The compositor sends one effective layout, passed as the locked one with the other two
          // layout arguments 0.
          if (f.state != nullptr)
            xkb_state_update_mask(f.state, depressed, latched, locked, 0, 0, group);
        },
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: zv_floor_wayland START.bmp");
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<unsigned char> bmp((std::istreambuf_iterator<char>(file)), {});
  // A file that can't be opened reads as empty and is turned away here too. The 54 bytes are the
  // two BMP headers, which cover every field read below.
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return fail("not a BMP file");
  const std::uint32_t offset = readLe(bmp, 10, 4);
  const auto bmpW = static_cast<std::int32_t>(readLe(bmp, 18, 4));
  // Signed, because a negative height marks rows stored from the top down.
  const auto bmpH = static_cast<std::int32_t>(readLe(bmp, 22, 4));
  if (bmpW != kWidth || std::abs(bmpH) != kHeight || readLe(bmp, 28, 2) != 24)
    return fail("the BMP must be 493 x 390, 24 bits per pixel");
  // BMP rows are padded to a multiple of 4 bytes: 1479 becomes 1480.
  const std::size_t stride = (kWidth * 3 + 3) / 4 * 4;
  if (bmp.size() < offset + stride * kHeight) return fail("the BMP is truncated");

  wl_display* d = wl_display_connect(nullptr);
  if (d == nullptr) return fail("cannot connect to the Wayland compositor");
  Floor f;
  f.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  wl_registry_add_listener(wl_display_get_registry(d), &kRegistry, &f);
  // Waits until the registry's announcements have been handled; before that the tests below would
  // find only nulls.
  wl_display_roundtrip(d);
  if (f.compositor == nullptr || f.shm == nullptr || f.wmBase == nullptr)
    return fail("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");
  xdg_wm_base_add_listener(f.wmBase, &kWmBase, &f);
  if (f.seat != nullptr) wl_keyboard_add_listener(wl_seat_get_keyboard(f.seat), &kKeyboard, &f);

  // Both buffers hold the start frame, in XRGB8888.
  const int fd = memfd_create("zv-floor", MFD_CLOEXEC);
  // A new memfd is empty, so it must be given its size before the mapping is written.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(2 * kBufferBytes)) != 0)
    return fail("no shared memory");
  auto* pixels = static_cast<std::uint32_t*>(
      mmap(nullptr, 2 * kBufferBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (pixels == MAP_FAILED) return fail("no shared memory");
  for (int y = 0; y < kHeight; ++y) {
    // With a positive height the rows run bottom up, so y = 0 reads stored row 389.
    const unsigned char* src = bmp.data() + offset + stride * (bmpH > 0 ? kHeight - 1 - y : y);
    // A BMP pixel is blue, green, red: bytes 10 20 30 (hex) become 0x00302010.
    for (int x = 0; x < kWidth; ++x, src += 3)
      pixels[y * kWidth + x] = std::uint32_t{src[2]} << 16 | std::uint32_t{src[1]} << 8 | src[0];
  }
  // The pointer counts 32-bit pixels, hence the division by 4. With equal contents, either buffer
  // can be shown at any tick.
  std::memcpy(pixels + kBufferBytes / 4, pixels, kBufferBytes);
  wl_shm_pool* pool = wl_shm_create_pool(f.shm, fd, static_cast<std::int32_t>(2 * kBufferBytes));
  for (int i = 0; i < 2; ++i) {
    f.buffers[i] = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(i * kBufferBytes),
                                             kWidth, kHeight, kWidth * 4, WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(f.buffers[i], &kBuffer, &f);
  }

  f.surface = wl_compositor_create_surface(f.compositor);
  xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(f.wmBase, f.surface);
  xdg_surface_add_listener(xdgSurface, &kXdgSurface, &f);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
  xdg_toplevel_add_listener(toplevel, &kToplevel, &f);
  xdg_toplevel_set_title(toplevel, kCaption);
  xdg_toplevel_set_min_size(toplevel, kWidth, kHeight);
  xdg_toplevel_set_max_size(toplevel, kWidth, kHeight);
  // This commit without a buffer asks for the first configure; attaching one earlier would be a
  // protocol error.
  wl_surface_commit(f.surface);

  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(90);
  auto deadline = Clock::now() + interval;
  const int dfd = wl_display_get_fd(d);
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) {
      // Steps from the old deadline so that small delays don't add up, but restarts from now when
      // over a whole interval late. For a deadline of 1000 ms, waking at 1050 gives 1090, and
      // waking at 1100 gives 1190.
      deadline = now - deadline > interval ? now + interval : deadline + interval;
      if (f.keys != 0 && f.configured) {
        f.show(kRectX, kRectY, kRectSize, kRectSize);
        // The count only tells whether anything was typed, so several keys between two ticks cost
        // one commit.
        f.keys = 0;
      }
      continue;
    }
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    // Requests must leave the client's buffer before the sleep, or the compositor would never
    // answer them.
    wl_display_flush(d);
    pollfd p{dfd, POLLIN, 0};
    // Rounded up, since a remainder below 1 ms would otherwise become a timeout of 0 and the loop
    // would spin until the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (poll(&p, 1, static_cast<int>(ms)) > 0) {
      if (wl_display_read_events(d) < 0) return fail("lost the compositor");
    } else {
      // Each successful prepare_read must be paired with a read or a cancel; this covers a timeout
      // or an interrupted poll.
      wl_display_cancel_read(d);
    }
    // Reading only queues the events. The listeners run here, on the same thread as the ticks, so
    // the Floor needs no lock.
    if (wl_display_dispatch_pending(d) < 0) return fail("lost the compositor");
  }
}

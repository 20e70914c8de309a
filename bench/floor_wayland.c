/* The floor the game's Wayland figures are measured against: the least a program can do to show
 * the same window and take the same typing on a Wayland compositor, written in C so that no C++
 * runtime is loaded. libwayland-client with xdg-shell (the protocol code the game compiles) and
 * wl_shm: it opens a 493 x 390 toplevel with the game's title and one size as minimum and
 * maximum, shows a start frame read from a 24-bit BMP (zozu-replay's shot of the start scene)
 * once the compositor has configured it, reads each key press through xkbcommon (the
 * compositor's keymap, one character lookup) and, on every 90 ms tick after keys came, commits
 * one damaged rectangle (the character's size) from whichever of its two buffers the compositor
 * does not hold. One poll() loop on the display. Nothing else: no game, no renderer, no
 * decorations of its own, no key repeat, no error handling beyond exiting. SIGTERM ends it.
 *
 *   zv_floor_wayland START.bmp
 */
#define _GNU_SOURCE /* memfd_create */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "xdg-shell-client-protocol.h"

static const char kFloorName[] = "zv_floor_wayland";
#include "floor_common.h"

/* One buffer of XRGB8888 pixels. */
enum { kBufferBytes = kWidth * kHeight * 4 };

/* Everything the listeners reach. */
struct Floor {
  struct wl_compositor* compositor;
  struct wl_shm* shm;
  struct xdg_wm_base* wmBase;
  struct wl_seat* seat;
  struct wl_surface* surface;
  struct wl_buffer* buffers[2];
  int held[2];
  int last;
  int configured;
  struct xkb_context* xkb;
  struct xkb_keymap* keymap;
  struct xkb_state* state;
  unsigned keys;
};

/* Attaches a buffer the compositor does not hold, damaging x, y, w, h, and commits. */
static void show(struct Floor* f, int x, int y, int w, int h) {
  const int i = f->held[1 - f->last] ? f->last : 1 - f->last;
  if (f->held[i]) return; /* both held: this tick shows nothing */
  wl_surface_attach(f->surface, f->buffers[i], 0, 0);
  wl_surface_damage_buffer(f->surface, x, y, w, h);
  wl_surface_commit(f->surface);
  f->held[i] = 1;
  f->last = i;
}

static void onGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
  struct Floor* f = data;
  (void)version;
  if (strcmp(interface, wl_compositor_interface.name) == 0)
    f->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
  else if (strcmp(interface, wl_shm_interface.name) == 0)
    f->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
  else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
    f->wmBase = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
  else if (strcmp(interface, wl_seat_interface.name) == 0 && f->seat == NULL)
    f->seat = wl_registry_bind(registry, name, &wl_seat_interface, 4);
}

static void onGlobalRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

static void onPing(void* data, struct xdg_wm_base* base, uint32_t serial) {
  (void)data;
  xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener kWmBase = {onPing};

static void onRelease(void* data, struct wl_buffer* buffer) {
  struct Floor* f = data;
  f->held[buffer == f->buffers[0] ? 0 : 1] = 0;
}

static const struct wl_buffer_listener kBuffer = {onRelease};

static void onSurfaceConfigure(void* data, struct xdg_surface* surface, uint32_t serial) {
  struct Floor* f = data;
  xdg_surface_ack_configure(surface, serial);
  if (!f->configured) {
    f->configured = 1;
    show(f, 0, 0, kWidth, kHeight);
  } else {
    wl_surface_commit(f->surface);
  }
}

static const struct xdg_surface_listener kXdgSurface = {onSurfaceConfigure};

static void onToplevelConfigure(void* data, struct xdg_toplevel* toplevel, int32_t w, int32_t h,
                                struct wl_array* states) {
  (void)data, (void)toplevel, (void)w, (void)h, (void)states;
}

static void onClose(void* data, struct xdg_toplevel* toplevel) {
  (void)data, (void)toplevel;
  exit(0);
}

static void onBounds(void* data, struct xdg_toplevel* toplevel, int32_t w, int32_t h) {
  (void)data, (void)toplevel, (void)w, (void)h;
}

static void onCapabilities(void* data, struct xdg_toplevel* toplevel, struct wl_array* caps) {
  (void)data, (void)toplevel, (void)caps;
}

static const struct xdg_toplevel_listener kToplevel = {onToplevelConfigure, onClose, onBounds,
                                                       onCapabilities};

static void onKeymap(void* data, struct wl_keyboard* keyboard, uint32_t format, int32_t fd,
                     uint32_t size) {
  struct Floor* f = data;
  (void)keyboard, (void)format;
  void* text = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  f->keymap = xkb_keymap_new_from_string(f->xkb, text, XKB_KEYMAP_FORMAT_TEXT_V1,
                                         XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (f->keymap != NULL) f->state = xkb_state_new(f->keymap);
}

static void onEnter(void* data, struct wl_keyboard* keyboard, uint32_t serial,
                    struct wl_surface* surface, struct wl_array* keys) {
  (void)data, (void)keyboard, (void)serial, (void)surface, (void)keys;
}

static void onLeave(void* data, struct wl_keyboard* keyboard, uint32_t serial,
                    struct wl_surface* surface) {
  (void)data, (void)keyboard, (void)serial, (void)surface;
}

static void onKey(void* data, struct wl_keyboard* keyboard, uint32_t serial, uint32_t time,
                  uint32_t key, uint32_t pressed) {
  struct Floor* f = data;
  (void)keyboard, (void)serial, (void)time;
  if (pressed == WL_KEYBOARD_KEY_STATE_PRESSED && f->state != NULL &&
      xkb_state_key_get_utf32(f->state, key + 8) != 0)
    ++f->keys;
}

static void onModifiers(void* data, struct wl_keyboard* keyboard, uint32_t serial,
                        uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
  struct Floor* f = data;
  (void)keyboard, (void)serial;
  if (f->state != NULL) xkb_state_update_mask(f->state, depressed, latched, locked, 0, 0, group);
}

static void onRepeatInfo(void* data, struct wl_keyboard* keyboard, int32_t rate, int32_t delay) {
  (void)data, (void)keyboard, (void)rate, (void)delay;
}

static const struct wl_keyboard_listener kKeyboard = {onKeymap, onEnter,     onLeave,
                                                      onKey,    onModifiers, onRepeatInfo};

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: zv_floor_wayland START.bmp");
  /* The BMP's header now, its rows straight into the buffers below. */
  StartBmp bmp;
  const char* bad = openStartBmp(argv[1], &bmp);
  if (bad != NULL) return fail(bad);

  struct wl_display* d = wl_display_connect(NULL);
  if (d == NULL) return fail("cannot connect to the Wayland compositor");
  struct Floor f = {.last = 1};
  f.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  wl_registry_add_listener(wl_display_get_registry(d), &kRegistry, &f);
  wl_display_roundtrip(d);
  if (f.compositor == NULL || f.shm == NULL || f.wmBase == NULL)
    return fail("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");
  xdg_wm_base_add_listener(f.wmBase, &kWmBase, &f);
  if (f.seat != NULL) wl_keyboard_add_listener(wl_seat_get_keyboard(f.seat), &kKeyboard, &f);

  /* Both buffers hold the start frame, in XRGB8888. */
  const int fd = memfd_create("zv-floor", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 2 * kBufferBytes) != 0) return fail("no shared memory");
  uint32_t* pixels = mmap(NULL, 2 * kBufferBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) return fail("no shared memory");
  bad = readStartFrame(&bmp, (unsigned char*)pixels, kWidth * 4, 16, 8, 0);
  if (bad != NULL) return fail(bad);
  memcpy(pixels + kBufferBytes / 4, pixels, kBufferBytes);
  struct wl_shm_pool* pool = wl_shm_create_pool(f.shm, fd, 2 * kBufferBytes);
  for (int i = 0; i < 2; ++i) {
    f.buffers[i] = wl_shm_pool_create_buffer(pool, i * kBufferBytes, kWidth, kHeight, kWidth * 4,
                                             WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(f.buffers[i], &kBuffer, &f);
  }

  f.surface = wl_compositor_create_surface(f.compositor);
  struct xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(f.wmBase, f.surface);
  xdg_surface_add_listener(xdgSurface, &kXdgSurface, &f);
  struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
  xdg_toplevel_add_listener(toplevel, &kToplevel, &f);
  xdg_toplevel_set_title(toplevel, kCaption);
  xdg_toplevel_set_min_size(toplevel, kWidth, kHeight);
  xdg_toplevel_set_max_size(toplevel, kWidth, kHeight);
  wl_surface_commit(f.surface);

  int64_t deadline = nowMs() + kIntervalMs;
  const int dfd = wl_display_get_fd(d);
  for (;;) {
    const int64_t now = nowMs();
    if (now >= deadline) {
      nextTick(&deadline, now);
      if (f.keys != 0 && f.configured) {
        show(&f, kRectX, kRectY, kRectSize, kRectSize);
        f.keys = 0;
      }
      continue;
    }
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    wl_display_flush(d);
    struct pollfd p = {dfd, POLLIN, 0};
    if (poll(&p, 1, (int)(deadline - now)) > 0) {
      if (wl_display_read_events(d) < 0) return fail("lost the compositor");
    } else {
      wl_display_cancel_read(d);
    }
    if (wl_display_dispatch_pending(d) < 0) return fail("lost the compositor");
  }
}

// The Wayland backend's keyboard (wayland/seat.h): the seat's and the keyboard's listeners.
#include "wayland/seat.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace zv::wayland {

// The keyboard goes before the seat it came from. The release request, which tells the compositor
// that the client is done, exists only from a certain version on; an older seat just has its local
// object destroyed.
Seat::~Seat() {
  releaseKeyboard();
  if (seat_ == nullptr) return;
  if (seatVersion_ >= WL_SEAT_RELEASE_SINCE_VERSION)
    wl_seat_release(seat_);
  else
    wl_seat_destroy(seat_);
}

// The listener keeps `this` as its data, so the Seat must stay at one address while the seat is
// bound.
void Seat::use(wl_seat* seat) {
  seat_ = seat;
  seatVersion_ = wl_seat_get_version(seat);
  wl_seat_add_listener(seat, &kSeatListener, this);
}

void Seat::removed() {
  if (seat_ != nullptr) releaseKeyboard();
}

// Does nothing without a keyboard, so its callers need not check for one. The keyboard inherits
// its version from the seat, which is why seatVersion_ decides here too.
void Seat::releaseKeyboard() {
  if (keyboard_ == nullptr) return;
  if (seatVersion_ >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
    wl_keyboard_release(keyboard_);
  else
    wl_keyboard_destroy(keyboard_);
  keyboard_ = nullptr;
  // No key-up comes from a keyboard that is gone: a key held at this moment would otherwise repeat
  // on.
  repeat_.stop();
}

const wl_seat_listener Seat::kSeatListener = {
    .capabilities =
        [](void* data, wl_seat* seat, std::uint32_t caps) {
          Seat& s = *static_cast<Seat*>(data);
          const bool has = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
          // The event carries the whole set each time, so a keyboard may be announced again: caps
          // going from 2 (keyboard) to 3 (pointer too) must not make a second one.
          if (has && s.keyboard_ == nullptr) {
            s.keyboard_ = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(s.keyboard_, &kKeyboardListener, data);
          } else if (!has) {
            s.releaseKeyboard();
          }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_keyboard_listener Seat::kKeyboardListener = {
    .keymap =
        [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
          Seat& s = *static_cast<Seat*>(data);
          if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
              // The text ends in a NUL, which xkbcommon is not given.
              const char* chars = static_cast<const char*>(text);
              if (!s.keys_.useKeymapText(std::string_view(chars, strnlen(chars, size))))
                std::fputs(
                    "zozu-velko: the compositor's keymap does not compile; typed keys "
                    "are ignored\n",
                    stderr);
              munmap(text, size);
            }
          }
          // The descriptor belongs to the client whatever the format and whether or not the
          // mapping worked; left open, each keymap event would leak one.
          close(fd);
        },
    .enter =
        [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
          // Keys already down when the window gets the keyboard were typed elsewhere.
        },
    .leave =
        [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
          // The release of a key still held may never arrive here, so the handler of this event
          // stops the repeat.
          static_cast<Seat*>(data)->sink_.handle(Event{.kind = Event::kKeyboardLeft});
        },
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
           std::uint32_t state) {
          // xkb numbers keys as the evdev code plus 8.
          const auto kind =
              state == WL_KEYBOARD_KEY_STATE_PRESSED ? Event::kKeyDown : Event::kKeyUp;
          // Evdev 30 (the A key) goes on as 38. Presses and releases are shifted alike, or
          // KeyRepeat::released() would not match the key it holds.
          static_cast<Seat*>(data)->sink_.handle(Event{.kind = kind, .key = key + 8});
        },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked, std::uint32_t group) {
          static_cast<Seat*>(data)->keys_.updateModifiers(depressed, latched, locked, group);
        },
    .repeat_info =
        [](void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
          // A rate of 0 ends a running repeat at once; any other rate counts from the next press,
          // as a running schedule keeps its interval.
          static_cast<Seat*>(data)->repeat_.setRate(rate, delay);
        },
};

}  // namespace zv::wayland

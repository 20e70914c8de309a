// The X11 backend's keyboard (x11/server_keyboard.h): the XKB extension set up, the keymap read
// from the server, and the events that make it stale.
#include "x11/server_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdio>

namespace zv::x11 {

void ServerKeyboard::setUp() {
  tried_ = true;
  xcb_connection_t* connection = XGetXCBConnection(d_);
  std::uint8_t eventBase = 0;
  if (xkb_x11_setup_xkb_extension(
          connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, nullptr) == 0) {
    std::fputs("zozu-velko: the X server has no XKB extension: typed keys are lost\n", stderr);
    return;
  }
  device_ = xkb_x11_get_core_keyboard_device_id(connection);
  // A layout change then arrives as an XKB event, which Xlib reads into its queue (selected
  // through Xlib, so that it knows how to decode them), before the keymap is read: no change
  // can fall between the two.
  XkbSelectEvents(d_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                  XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
  xkbEventBase_ = eventBase;
  keyboard_ = std::make_unique<desktop::Keyboard>();
  loadKeymap();
}

void ServerKeyboard::loadKeymap() {
  keymapStale_ = false;
  if (keyboard_ == nullptr || keyboard_->context() == nullptr) return;
  xcb_connection_t* connection = XGetXCBConnection(d_);
  keyboard_->useKeymap(xkb_x11_keymap_new_from_device(keyboard_->context(), connection, device_,
                                                      XKB_KEYMAP_COMPILE_NO_FLAGS));
  // Events that came in while xkbcommon-x11 waited for its replies are in libxcb's queue,
  // where the poll() of the loop cannot see them: XFlush moves them to Xlib's, whatever Xlib's
  // queue holds already (XEventsQueued would read nothing while it holds one).
  XFlush(d_);
}

void ServerKeyboard::noteChange(const XEvent& ev) {
  if (ev.type == MappingNotify) {
    if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier)
      keymapStale_ = true;
    return;
  }
  // The server's keyboard changed its layout (setxkbmap, another keyboard plugged in).
  if (xkbEventBase_ >= 0 && ev.type == xkbEventBase_) {
    const int kind = reinterpret_cast<const XkbAnyEvent&>(ev).xkb_type;
    if (kind == XkbNewKeyboardNotify || kind == XkbMapNotify) keymapStale_ = true;
  }
}

}  // namespace zv::x11

// Where the X11 backend's scale comes from while the game runs: GDK_SCALE, read once; the
// XSETTINGS manager's _XSETTINGS_SETTINGS and the root window's RESOURCE_MANAGER, read at start
// and again whenever they change (x11/scale_settings.h reads their formats).
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

#include "x11/display.h"

namespace zv::x11 {

// The manager is the owner of the _XSETTINGS_S<screen> selection; one that starts later
// announces itself with a MANAGER message to the root window, one that ends destroys its window.
// Where GDK_SCALE has a value nothing else is read or watched. Who calls it: the start, for the
// window's first scale; the loop, with each event, before it handles the event.
class ScaleSources {
 public:
  explicit ScaleSources(const Connection& connection);

  // The scale the sources give now (each read afresh).
  int scale() const;

  // True when `ev` changed a source, so that scale() may give another value: RESOURCE_MANAGER
  // set (xrdb), the manager's settings changed, a manager started or ended.
  bool changedBy(const XEvent& ev);

 private:
  void findManager();

  const Connection& c_;
  std::optional<std::string> gdkScale_;
  bool watching_ = false;
  Window manager_ = None;  // the XSETTINGS manager's window
};

}  // namespace zv::x11

// The Wayland backend's window: its surface and the xdg_toplevel the backend makes, with the
// compositor's decoration, or libdecor's frame around it where the compositor draws none; the
// surface's fractional scale and viewport; the window's size and its limits; its activation
// with the launcher's token. What the
// compositor says of the window (configure, close, the outputs entered, the scales it prefers)
// goes to the sink.
#pragma once

#include <libdecor.h>
#include <wayland-client.h>

#include <string>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/platform.h"
#include "viewporter-client-protocol.h"
#include "wayland/events.h"
#include "wayland/globals.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace zv::wayland {

// A size in pixels.
struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

class Toplevel {
 public:
  // A window of `size` logical pixels, not made yet; the outputs its surface enters are counted
  // in `outputs`.
  Toplevel(EventSink& sink, Outputs& outputs, Size size)
      : sink_(sink), outputs_(outputs), size_(size) {}
  ~Toplevel();
  Toplevel(const Toplevel&) = delete;
  Toplevel& operator=(const Toplevel&) = delete;

  // Makes the surface, with its viewport where the globals have the viewporter and the surface
  // takes damage in buffer pixels (wl_surface v4), as a buffer of a fractional scale needs, and
  // with it the surface's fractional scale where the compositor offers one.
  void createSurface(const Globals& globals);
  // Makes the surface a toplevel: the compositor's own decorations where `serverSide`, else
  // libdecor's frame; the caption as title, the desktop entry's name as app_id, the window's
  // size as both its minimum and maximum. False, with one line on stderr, where libdecor
  // cannot start or frame it. The first commit, asking for the first configure, is made here.
  bool createRole(const Globals& globals, const platform::WindowConfig& config, bool serverSide);

  // Asks the compositor to activate (focus, raise) the window with `token`, the launcher's
  // XDG_ACTIVATION_TOKEN (else its DESKTOP_STARTUP_ID), where the compositor offers xdg-activation
  // and the token is not empty. Called once, right after the commit that maps the window: a
  // compositor ignores the request for a surface that is not mapped yet (sway), and the token is
  // good for one use.
  void activate(const Globals& globals, const std::string& token);

  wl_surface* surface() const { return surface_; }
  wp_viewport* viewport() const { return viewport_; }
  // wl_surface.preferred_buffer_scale; 0 until the compositor sends one.
  int preferredBufferScale() const { return preferredScale_; }

  // The window's size in logical pixels: what the compositor last configured, or its own.
  Size size() const { return size_; }
  void setSize(Size size) { size_ = size; }
  // The toplevel keeps `size`: it is both its minimum and maximum.
  void setSizeLimits(Size size);
  // The whole surface is opaque: the compositor need not draw what lies under it.
  void setOpaque(wl_compositor* compositor, Size size);

 private:
  static const wl_surface_listener kSurfaceListener;
  static const wp_fractional_scale_v1_listener kFractionalScaleListener;
  static const xdg_surface_listener kXdgSurfaceListener;
  static const xdg_toplevel_listener kToplevelListener;
  static const zxdg_toplevel_decoration_v1_listener kDecorationListener;
  static const libdecor_interface kDecorInterface;
  static const libdecor_frame_interface kFrameInterface;

  EventSink& sink_;
  Outputs& outputs_;
  Size size_;
  Size asked_;              // by the last xdg_toplevel.configure
  int preferredScale_ = 0;  // wl_surface.preferred_buffer_scale
  wl_surface* surface_ = nullptr;
  xdg_surface* xdgSurface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  zxdg_toplevel_decoration_v1* decoration_ = nullptr;
  libdecor* decor_ = nullptr;
  libdecor_frame* frame_ = nullptr;
  wp_fractional_scale_v1* fractionalScale_ = nullptr;
  wp_viewport* viewport_ = nullptr;
};

}  // namespace zv::wayland

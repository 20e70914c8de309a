// The Wayland backend's connection: the display, the registry and the globals bound from it, the
// outputs (monitors) with their scales, modes and logical sizes, and what the game says when the
// connection fails.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wayland/buffer_scale.h"
#include "wayland/events.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace zv::wayland {

class Seat;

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
  Offer fractionalScale;
  Offer viewporter;
  Offer xdgOutput;
  Offer activation;
};

// Every output the compositor has, bound as the registry announces it (also one plugged in
// later), with its scale, current mode and (once useXdgOutputs is given the manager) logical
// size, and those the window's surface is on. A change that may change the buffer scale goes
// to the sink as kScaleChanged.
class Outputs {
 public:
  explicit Outputs(EventSink& sink) : sink_(sink) {}
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // The registry announced the output global `name`.
  void add(wl_registry* registry, std::uint32_t name, std::uint32_t version);
  // The registry took the global `name` away; false when it was no output.
  bool remove(std::uint32_t name);
  // Asks `manager` for the logical size of every output, now and as they come.
  void useXdgOutputs(zxdg_output_manager_v1* manager);

  // wl_surface.enter and leave: the surface is on `output` now, or no longer. An output the
  // backend did not bind (libdecor's own binding of it) is not counted.
  void entered(wl_output* output);
  void left(wl_output* output);
  // What is known of the outputs the surface is on, and of all of them.
  std::vector<OutputGeometry> enteredGeometry() const;
  std::vector<OutputGeometry> allGeometry() const;

 private:
  struct Output {
    std::uint32_t name = 0;  // the registry's
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    OutputGeometry geometry;  // wl_output.scale 1 until the compositor sends another
  };
  static const wl_output_listener kListener;
  static const zxdg_output_v1_listener kXdgOutputListener;
  Output* find(const wl_output* output);
  const Output* find(const wl_output* output) const;
  Output* find(const zxdg_output_v1* xdgOutput);
  void describe(Output& output);
  void changed(const wl_output* output);
  static void release(Output& output);

  EventSink& sink_;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  std::vector<Output> all_;
  std::vector<wl_output*> entered_;
};

// The connection and the globals bound from it, released in reverse order.
class Globals {
 public:
  Globals() = default;
  ~Globals();
  Globals(const Globals&) = delete;
  Globals& operator=(const Globals&) = delete;

  // Connects to the compositor (WAYLAND_DISPLAY, wayland-0, or the socket WAYLAND_SOCKET
  // passes); false when none answers.
  bool connect();
  wl_display* display() const { return display_; }

  // Reads what the compositor offers (one roundtrip). Outputs are bound into `outputs` as they
  // come, now and later; `seat` hears when the seat goes. False when the connection failed.
  bool readRegistry(Outputs& outputs, Seat& seat);
  // The needed globals the compositor does not offer, named for a message ("wl_shm, ..."), or
  // empty when it offers them all.
  std::string missing() const;
  // Binds what the window needs and what it can use, in this order: wl_compositor, wl_shm
  // (whose formats arrive with the next roundtrip), the first seat (handed to the Seat that
  // readRegistry was given), the viewporter with the fractional scale, or where that is missing
  // with xdg-output (whose logical sizes of the Outputs arrive with the next roundtrip; neither
  // is bound without the viewporter, nor the viewporter without one of them), xdg-activation,
  // and where `serverSide` (the compositor draws the decorations) xdg_wm_base and the
  // decoration manager; libdecor binds its own otherwise.
  void bind(bool serverSide);

  const Offers& offers() const { return offers_; }
  bool xrgb() const { return xrgb_; }  // wl_shm offers XRGB8888
  wl_compositor* compositor() const { return compositor_; }
  wl_shm* shm() const { return shm_; }
  xdg_wm_base* wmBase() const { return wmBase_; }
  zxdg_decoration_manager_v1* decorations() const { return decorations_; }
  wp_fractional_scale_manager_v1* fractionalScale() const { return fractionalScale_; }
  wp_viewporter* viewporter() const { return viewporter_; }
  xdg_activation_v1* activation() const { return activation_; }

 private:
  template <typename T>
  T* bindOffer(const Offer& offer, const wl_interface* interface, std::uint32_t highest) {
    const std::uint32_t version = offer.version < highest ? offer.version : highest;
    return static_cast<T*>(wl_registry_bind(registry_, offer.name, interface, version));
  }
  static const wl_registry_listener kRegistryListener;
  static const wl_shm_listener kShmListener;
  static const xdg_wm_base_listener kWmBaseListener;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  Outputs* outputs_ = nullptr;  // given by readRegistry
  Seat* seat_ = nullptr;
  Offers offers_;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;  // only where the backend makes the toplevel itself
  zxdg_decoration_manager_v1* decorations_ = nullptr;
  wp_fractional_scale_manager_v1* fractionalScale_ = nullptr;  // with viewporter, or neither
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;  // with viewporter, without fractionalScale_
  wp_viewporter* viewporter_ = nullptr;
  xdg_activation_v1* activation_ = nullptr;
  bool xrgb_ = false;
};

// The connection failed while the window was being made: says why in one line and ends the
// process with exit code 1. A connection that failed can release nothing any more (libdecor's
// plugin crashes tearing its proxies down on a dead display), so the system takes back what the
// process held, as when the X11 backend's connection breaks.
[[noreturn]] void failedAtStart(wl_display* display);
// The connection failed while the game ran: the same, with its own line.
[[noreturn]] void failedWhileRunning(wl_display* display);

}  // namespace zv::wayland

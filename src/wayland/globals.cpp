// The Wayland backend's connection (wayland/globals.h): the registry's globals, each bound at the
// highest version whose events the backend handles, the outputs' scales, and the one line a
// failed connection ends with.
#include "wayland/globals.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wayland/seat.h"
#include "wayland/wayland_backend.h"

namespace zv::wayland {
namespace {

// The highest version of each interface the backend handles every event of (those of
// wl_compositor's surfaces in toplevel.cpp, the seat's in seat.cpp).
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
constexpr std::uint32_t kCompositorVersion = 6;  // wl_surface.preferred_buffer_scale
#else
constexpr std::uint32_t kCompositorVersion = 4;  // wl_surface.damage_buffer
#endif
constexpr std::uint32_t kOutputVersion = 3;  // wl_output.scale and done (2), release (3)
constexpr std::uint32_t kFractionalScaleVersion = 1;
constexpr std::uint32_t kViewporterVersion = 1;
// zxdg_output_v1.name and description (2); from 3 on wl_output.done also ends its changes.
constexpr std::uint32_t kXdgOutputVersion = 3;
constexpr std::uint32_t kActivationVersion = 1;
constexpr std::uint32_t kShmVersion = 1;
constexpr std::uint32_t kSeatVersion = 7;  // keymaps mapped privately, as v7 requires
constexpr std::uint32_t kWmBaseVersion = 5;
constexpr std::uint32_t kDecorationVersion = 1;

// Says what the compositor objected to, where the connection ended with a protocol error.
bool reportedProtocolError(wl_display* display, const char* what) {
  const wl_interface* interface = nullptr;
  std::uint32_t id = 0;
  const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
  if (interface == nullptr) return false;
  std::fprintf(stderr,
               "zozu-velko: the Wayland compositor at %s %s over a protocol error (error %u on "
               "%s@%u)\n",
               whereCompositorIs().c_str(), what, code, interface->name, id);
  return true;
}

[[noreturn]] void endWithLostConnection() {
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

// ---- the outputs ----------------------------------------------------------------------------

Outputs::~Outputs() {
  for (Output& o : all_) release(o);
}

void Outputs::add(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  // Bound at once, also when it comes later (a monitor plugged in): its scale may decide the
  // buffer scale once the surface is on it.
  const std::uint32_t v = version < kOutputVersion ? version : kOutputVersion;
  auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, v));
  wl_output_add_listener(output, &kListener, this);
  all_.push_back({name, output, nullptr, {}});
  describe(all_.back());
}

bool Outputs::remove(std::uint32_t name) {
  for (auto o = all_.begin(); o != all_.end(); ++o) {
    if (o->name != name) continue;
    // A monitor unplugged: the surface is no longer on it.
    std::erase(entered_, o->output);
    release(*o);
    all_.erase(o);
    sink_.handle(Event{.kind = Event::kScaleChanged});
    return true;
  }
  return false;
}

void Outputs::useXdgOutputs(zxdg_output_manager_v1* manager) {
  xdgOutputs_ = manager;
  for (Output& o : all_) describe(o);
}

void Outputs::describe(Output& o) {
  if (xdgOutputs_ == nullptr || o.xdgOutput != nullptr) return;
  o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o.output);
  zxdg_output_v1_add_listener(o.xdgOutput, &kXdgOutputListener, this);
}

void Outputs::entered(wl_output* output) {
  if (find(output) == nullptr) return;  // libdecor's own binding of it
  entered_.push_back(output);
  sink_.handle(Event{.kind = Event::kScaleChanged});
}

void Outputs::left(wl_output* output) {
  std::erase(entered_, output);
  sink_.handle(Event{.kind = Event::kScaleChanged});
}

std::vector<OutputGeometry> Outputs::enteredGeometry() const {
  std::vector<OutputGeometry> geometry;
  for (const wl_output* output : entered_)
    if (const Output* o = find(output)) geometry.push_back(o->geometry);
  return geometry;
}

std::vector<OutputGeometry> Outputs::allGeometry() const {
  std::vector<OutputGeometry> geometry;
  for (const Output& o : all_) geometry.push_back(o.geometry);
  return geometry;
}

Outputs::Output* Outputs::find(const wl_output* output) {
  for (Output& o : all_)
    if (o.output == output) return &o;
  return nullptr;
}

const Outputs::Output* Outputs::find(const wl_output* output) const {
  for (const Output& o : all_)
    if (o.output == output) return &o;
  return nullptr;
}

Outputs::Output* Outputs::find(const zxdg_output_v1* xdgOutput) {
  for (Output& o : all_)
    if (o.xdgOutput == xdgOutput) return &o;
  return nullptr;
}

// An output's properties are complete (wl_output.done, or zxdg_output_v1.done before version
// 3): where the surface is on it, or on none yet, a new scale, mode or logical size takes effect
// now.
void Outputs::changed(const wl_output* output) {
  if (entered_.empty() || std::find(entered_.begin(), entered_.end(), output) != entered_.end())
    sink_.handle(Event{.kind = Event::kScaleChanged});
}

void Outputs::release(Output& o) {
  if (o.xdgOutput != nullptr) zxdg_output_v1_destroy(o.xdgOutput);
  if (wl_output_get_version(o.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(o.output);
  else
    wl_output_destroy(o.output);
}

const wl_output_listener Outputs::kListener = {
    .geometry =
        [](void* data, wl_output* output, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
           std::int32_t, const char*, const char*, std::int32_t transform) {
          if (Output* o = static_cast<Outputs*>(data)->find(output))
            o->geometry.quarterTurned = (transform & 1) != 0;  // 90, 270 and their flips
        },
    .mode =
        [](void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
           std::int32_t height, std::int32_t) {
          if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
          if (Output* o = static_cast<Outputs*>(data)->find(output)) {
            o->geometry.modeWidth = width;
            o->geometry.modeHeight = height;
          }
        },
    .done = [](void* data, wl_output* output) { static_cast<Outputs*>(data)->changed(output); },
    .scale =
        [](void* data, wl_output* output, std::int32_t factor) {
          if (Output* o = static_cast<Outputs*>(data)->find(output)) o->geometry.scale = factor;
        },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener Outputs::kXdgOutputListener = {
    .logical_position = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
    .logical_size =
        [](void* data, zxdg_output_v1* xdgOutput, std::int32_t width, std::int32_t height) {
          if (Output* o = static_cast<Outputs*>(data)->find(xdgOutput)) {
            o->geometry.logicalWidth = width;
            o->geometry.logicalHeight = height;
          }
        },
    .done =
        [](void* data, zxdg_output_v1* xdgOutput) {
          // Sent up to version 2 only; from 3 on, wl_output.done ends the change.
          Outputs& outputs = *static_cast<Outputs*>(data);
          if (const Output* o = outputs.find(xdgOutput)) outputs.changed(o->output);
        },
    .name = [](void*, zxdg_output_v1*, const char*) {},
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

// ---- the globals ----------------------------------------------------------------------------

Globals::~Globals() {
  if (activation_ != nullptr) xdg_activation_v1_destroy(activation_);
  if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
  if (xdgOutputs_ != nullptr) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (fractionalScale_ != nullptr) wp_fractional_scale_manager_v1_destroy(fractionalScale_);
  if (decorations_ != nullptr) zxdg_decoration_manager_v1_destroy(decorations_);
  if (wmBase_ != nullptr) xdg_wm_base_destroy(wmBase_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (display_ != nullptr) wl_display_disconnect(display_);
}

bool Globals::connect() {
  display_ = wl_display_connect(nullptr);
  return display_ != nullptr;
}

bool Globals::readRegistry(Outputs& outputs, Seat& seat) {
  outputs_ = &outputs;
  seat_ = &seat;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  return wl_display_roundtrip(display_) >= 0;
}

std::string Globals::missing() const {
  std::string missing;
  const auto need = [&missing](const Offer& offer, const char* what) {
    if (!offer.offered()) missing += (missing.empty() ? "" : ", ") + std::string(what);
  };
  need(offers_.compositor, "wl_compositor");
  need(offers_.wmBase, "xdg_wm_base (xdg-shell)");
  need(offers_.shm, "wl_shm");
  return missing;
}

void Globals::bind(bool serverSide) {
  const Offers& o = offers_;
  compositor_ =
      bindOffer<wl_compositor>(o.compositor, &wl_compositor_interface, kCompositorVersion);
  shm_ = bindOffer<wl_shm>(o.shm, &wl_shm_interface, kShmVersion);
  wl_shm_add_listener(shm_, &kShmListener, this);
  if (o.seat.offered()) seat_->use(bindOffer<wl_seat>(o.seat, &wl_seat_interface, kSeatVersion));
  // A fractional scale is taken only with a viewport to show the buffer 1:1 by: the one the
  // compositor prefers for the surface, else, where it does not say (mutter 43, sway 1.7), the
  // one each output's mode and logical size give.
  if (o.viewporter.offered() && (o.fractionalScale.offered() || o.xdgOutput.offered())) {
    viewporter_ =
        bindOffer<wp_viewporter>(o.viewporter, &wp_viewporter_interface, kViewporterVersion);
    if (o.fractionalScale.offered()) {
      fractionalScale_ = bindOffer<wp_fractional_scale_manager_v1>(
          o.fractionalScale, &wp_fractional_scale_manager_v1_interface, kFractionalScaleVersion);
    } else {
      xdgOutputs_ = bindOffer<zxdg_output_manager_v1>(
          o.xdgOutput, &zxdg_output_manager_v1_interface, kXdgOutputVersion);
      outputs_->useXdgOutputs(xdgOutputs_);
    }
  }
  // Handed the launcher's token once the window shows (wayland/toplevel.h).
  if (o.activation.offered())
    activation_ = bindOffer<xdg_activation_v1>(o.activation, &xdg_activation_v1_interface,
                                               kActivationVersion);
  if (serverSide) {
    wmBase_ = bindOffer<xdg_wm_base>(o.wmBase, &xdg_wm_base_interface, kWmBaseVersion);
    xdg_wm_base_add_listener(wmBase_, &kWmBaseListener, this);
    decorations_ = bindOffer<zxdg_decoration_manager_v1>(
        o.decorations, &zxdg_decoration_manager_v1_interface, kDecorationVersion);
  }
}

const wl_registry_listener Globals::kRegistryListener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
          Globals& g = *static_cast<Globals*>(data);
          Offers& o = g.offers_;
          const Offer offer{name, version};
          const auto is = [interface](const wl_interface& i) {
            return std::strcmp(interface, i.name) == 0;
          };
          if (is(wl_compositor_interface)) o.compositor = offer;
          if (is(wl_shm_interface)) o.shm = offer;
          if (is(xdg_wm_base_interface)) o.wmBase = offer;
          if (is(zxdg_decoration_manager_v1_interface)) o.decorations = offer;
          if (is(wp_fractional_scale_manager_v1_interface)) o.fractionalScale = offer;
          if (is(wp_viewporter_interface)) o.viewporter = offer;
          if (is(zxdg_output_manager_v1_interface)) o.xdgOutput = offer;
          if (is(xdg_activation_v1_interface)) o.activation = offer;
          if (is(wl_seat_interface) && !o.seat.offered()) o.seat = offer;
          if (is(wl_output_interface)) g.outputs_->add(registry, name, version);
        },
    .global_remove =
        [](void* data, wl_registry*, std::uint32_t name) {
          Globals& g = *static_cast<Globals*>(data);
          if (g.outputs_->remove(name)) return;
          // The seat went (its keyboard unplugged): nothing types until another comes.
          if (name == g.offers_.seat.name) g.seat_->removed();
        },
};

const wl_shm_listener Globals::kShmListener = {
    .format =
        [](void* data, wl_shm*, std::uint32_t format) {
          if (format == WL_SHM_FORMAT_XRGB8888) static_cast<Globals*>(data)->xrgb_ = true;
        },
};

const xdg_wm_base_listener Globals::kWmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

// ---- a failed connection --------------------------------------------------------------------

void failedAtStart(wl_display* display) {
  if (!reportedProtocolError(display, "refused the window")) {
    const int error = wl_display_get_error(display);
    std::fprintf(stderr,
                 "zozu-velko: the Wayland compositor at %s closed the connection before the "
                 "window could be made (%s)\n",
                 whereCompositorIs().c_str(), std::strerror(error != 0 ? error : EPIPE));
  }
  endWithLostConnection();
}

void failedWhileRunning(wl_display* display) {
  if (!reportedProtocolError(display, "ended the connection"))
    std::fputs("zozu-velko: lost the connection to the Wayland compositor\n", stderr);
  endWithLostConnection();
}

}  // namespace zv::wayland

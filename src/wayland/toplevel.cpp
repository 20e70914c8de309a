// The Wayland backend's window (wayland/toplevel.h): the surface, the toplevel made with the
// compositor's decoration or by libdecor, and their listeners.
#include "wayland/toplevel.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zv::wayland {
namespace {

// The desktop entry's name (packaging/), which shells match app_id against.
constexpr char kAppId[] = ZV_APP_ID;

// Turns a listener's user data back into the window. The objects are given `this`, so the Toplevel
// must not move while they live.
Toplevel& of(void* data) {
  return *static_cast<Toplevel*>(data);
}

}  // namespace

// The order matters: the protocols want the decoration gone before its toplevel, the toplevel
// before its xdg_surface, and the role before the wl_surface. libdecor's context goes last, after
// the frame made from it. Whichever way the window was decorated, the other way's pointers are
// null and skipped, as they are after a createRole() that failed halfway.
Toplevel::~Toplevel() {
  if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
  if (fractionalScale_ != nullptr) wp_fractional_scale_v1_destroy(fractionalScale_);
  if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
  if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
  if (xdgSurface_ != nullptr) xdg_surface_destroy(xdgSurface_);
  if (frame_ != nullptr) libdecor_frame_unref(frame_);
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  if (decor_ != nullptr) libdecor_unref(decor_);
}

// Comes before createRole(), which gives this surface its role.
void Toplevel::createSurface(const Globals& globals) {
  surface_ = wl_compositor_create_surface(globals.compositor());
  wl_surface_add_listener(surface_, &kSurfaceListener, this);
  // At a fractional scale the buffer has the surface's device pixels, and only damage in buffer
  // pixels describes it rightly. Without that request, or without a viewporter, viewport_ stays
  // null, which rescale() passes on when it decides the scale.
  if (globals.viewporter() == nullptr ||
      wl_surface_get_version(surface_) < WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
    return;
  viewport_ = wp_viewporter_get_viewport(globals.viewporter(), surface_);
  // Asked for only once there is a viewport, since a fractional scale could not be shown without
  // one.
  if (globals.fractionalScale() != nullptr) {
    fractionalScale_ =
        wp_fractional_scale_manager_v1_get_fractional_scale(globals.fractionalScale(), surface_);
    wp_fractional_scale_v1_add_listener(fractionalScale_, &kFractionalScaleListener, this);
  }
}

// Client::present() calls this once, after the commit that maps the window. Without the protocol
// or a token nothing is sent, and the window is shown all the same.
void Toplevel::activate(const Globals& globals, const std::string& token) {
  if (globals.activation() == nullptr || token.empty()) return;
  xdg_activation_v1_activate(globals.activation(), token.c_str(), surface_);
}

// Sets either toplevel_ or frame_, never both, and setSizeLimits() goes by which one it is. With
// `serverSide` the globals must include the window manager base and the decoration manager, as
// neither is checked here. True means only that the first configure has been asked for; no buffer
// may be attached until it arrives.
bool Toplevel::createRole(const Globals& globals, const platform::WindowConfig& config,
                          bool serverSide) {
  const std::string title(config.caption);
  if (serverSide) {
    xdgSurface_ = xdg_wm_base_get_xdg_surface(globals.wmBase(), surface_);
    xdg_surface_add_listener(xdgSurface_, &kXdgSurfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &kToplevelListener, this);
    xdg_toplevel_set_title(toplevel_, title.c_str());
    xdg_toplevel_set_app_id(toplevel_, kAppId);
    setSizeLimits(Size{config.width, config.height});
    // Made before any buffer is attached, as the decoration protocol demands.
    decoration_ =
        zxdg_decoration_manager_v1_get_toplevel_decoration(globals.decorations(), toplevel_);
    zxdg_toplevel_decoration_v1_add_listener(decoration_, &kDecorationListener, this);
    zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    // The first commit, without a buffer, asks for the first configure.
    wl_surface_commit(surface_);
    return true;
  }
  // libdecor takes its interfaces as non-const, and never writes them.
  decor_ = libdecor_new(globals.display(), const_cast<libdecor_interface*>(&kDecorInterface));
  if (decor_ == nullptr) {
    std::fputs("zozu-velko: libdecor cannot start, so the window cannot be decorated\n", stderr);
    return false;
  }
  frame_ = libdecor_decorate(decor_, surface_,
                             const_cast<libdecor_frame_interface*>(&kFrameInterface), this);
  // On failure decor_ is left to the destructor.
  if (frame_ == nullptr) {
    std::fputs("zozu-velko: libdecor cannot make the window's frame\n", stderr);
    return false;
  }
  libdecor_frame_set_title(frame_, title.c_str());
  libdecor_frame_set_app_id(frame_, kAppId);
  setSizeLimits(Size{config.width, config.height});
  // The equal limits already pin the size; this also keeps libdecor from offering to resize the
  // window.
  libdecor_frame_unset_capabilities(frame_, LIBDECOR_ACTION_RESIZE);
  // Mapping leads to the first configure, so the title, limits and capabilities are set before it.
  libdecor_frame_map(frame_);
  return true;
}

// Minimum and maximum are the same, so the user cannot resize the window; the compositor may still
// give another size, as when maximizing. Before createRole() there is nothing to set them on and
// the call does nothing. Client::rescale() calls this again when a new fractional scale changes
// the window's own size.
void Toplevel::setSizeLimits(Size size) {
  if (toplevel_ != nullptr) {
    xdg_toplevel_set_min_size(toplevel_, size.width, size.height);
    xdg_toplevel_set_max_size(toplevel_, size.width, size.height);
  } else if (frame_ != nullptr) {
    libdecor_frame_set_min_content_size(frame_, size.width, size.height);
    libdecor_frame_set_max_content_size(frame_, size.width, size.height);
  }
}

// The buffers have no alpha, so the compositor may skip drawing what lies beneath. The size is in
// surface units, not buffer pixels. The region is copied by the request and can go at once, but it
// takes effect only with the next commit, which relayout() asks for.
void Toplevel::setOpaque(wl_compositor* compositor, Size size) {
  wl_region* region = wl_compositor_create_region(compositor);
  wl_region_add(region, 0, 0, size.width, size.height);
  wl_surface_set_opaque_region(surface_, region);
  wl_region_destroy(region);
}

const wl_surface_listener Toplevel::kSurfaceListener = {
    .enter = [](void* data, wl_surface*, wl_output* output) { of(data).outputs_.entered(output); },
    .leave = [](void* data, wl_surface*, wl_output* output) { of(data).outputs_.left(output); },
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
    .preferred_buffer_scale =
        [](void* data, wl_surface*, std::int32_t factor) {
          Toplevel& t = of(data);
          // Stored before the event goes out: the handler lays the frame out within this call and
          // asks for the preferred scale there.
          t.preferredScale_ = factor;
          t.sink_.handle(Event{.kind = Event::kScaleChanged});
        },
    .preferred_buffer_transform = [](void*, wl_surface*, std::uint32_t) {},
#endif
};

const wp_fractional_scale_v1_listener Toplevel::kFractionalScaleListener = {
    .preferred_scale =
        [](void* data, wp_fractional_scale_v1*, std::uint32_t scale120) {
          // The scale comes in 120ths, so 180 means 1.5. It travels in the event, and Client keeps
          // it.
          of(data).sink_.handle(
              Event{.kind = Event::kFractionalScale, .scale120 = static_cast<int>(scale120)});
        },
};

const xdg_surface_listener Toplevel::kXdgSurfaceListener = {
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
          Toplevel& t = of(data);
          // The acknowledgement must precede the commit that applies the configure, and handling
          // the event is what makes that commit wanted. A size of 0 x 0 in asked_ leaves the
          // choice to the client, and Client::configure() then keeps the window's size.
          xdg_surface_ack_configure(surface, serial);
          t.sink_.handle(
              Event{.kind = Event::kConfigure, .width = t.asked_.width, .height = t.asked_.height});
        },
};

// Closing is only a request: kClose sets the exit code, and nothing is destroyed here.
const xdg_toplevel_listener Toplevel::kToplevelListener = {
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
          // Applies with the xdg_surface.configure that follows.
          of(data).asked_ = {width, height};
        },
    .close = [](void* data, xdg_toplevel*) { of(data).sink_.handle(Event{.kind = Event::kClose}); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

// Nothing here depends on the mode; size and acknowledgement go through xdg_surface.configure.
const zxdg_toplevel_decoration_v1_listener Toplevel::kDecorationListener = {
    .configure = [](void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {},
};

const libdecor_interface Toplevel::kDecorInterface = {
    .error =
        [](libdecor*, libdecor_error, const char* message) {
          // libdecor gives no user data here; it reports only what makes the window
          // impossible, so the program ends at once.
          std::fprintf(stderr, "zozu-velko: libdecor cannot decorate the window: %s\n", message);
          // Ends without running destructors or exit handlers, which would call back into libdecor
          // from within its own callback. The message is already out, as stderr is unbuffered.
          std::_Exit(1);
        },
    // libdecor's spare slots, named so that every field has a value.
    .reserved0 = nullptr,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .reserved4 = nullptr,
    .reserved5 = nullptr,
    .reserved6 = nullptr,
    .reserved7 = nullptr,
    .reserved8 = nullptr,
    .reserved9 = nullptr,
};

// The libdecor counterpart of the two xdg listeners: one callback brings the size and the
// configure together. When libdecor wants the surface committed, kCommitWanted makes the next
// present() commit even if no pixel changed.
const libdecor_frame_interface Toplevel::kFrameInterface = {
    .configure =
        [](libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
          Toplevel& t = of(data);
          int width = 0;
          int height = 0;
          // No size, or none yet: the window keeps the size it has.
          if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height) ||
              width <= 0 || height <= 0) {
            width = t.size_.width;
            height = t.size_.height;
          }
          libdecor_state* state = libdecor_state_new(width, height);
          // Answers the configuration with the content size settled on, before the sink lays out
          // the frame for it. The state is needed only for this call.
          libdecor_frame_commit(frame, state, configuration);
          libdecor_state_free(state);
          t.sink_.handle(Event{.kind = Event::kConfigure, .width = width, .height = height});
        },
    .close = [](libdecor_frame*,
                void* data) { of(data).sink_.handle(Event{.kind = Event::kClose}); },
    .commit = [](libdecor_frame*,
                 void* data) { of(data).sink_.handle(Event{.kind = Event::kCommitWanted}); },
    .dismiss_popup = [](libdecor_frame*, const char*, void*) {},
    // libdecor's spare slots, named so that every field has a value.
    .reserved0 = nullptr,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .reserved4 = nullptr,
    .reserved5 = nullptr,
    .reserved6 = nullptr,
    .reserved7 = nullptr,
    .reserved8 = nullptr,
    .reserved9 = nullptr,
};

}  // namespace zv::wayland

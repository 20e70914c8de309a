// The X11 backend's window and its conversation with the window manager and the launcher: what
// the window asks of a manager (names, class, icons, PID, protocols, the launch it answers, the
// Motif hints, the size and place hints, the place among the monitors), and what the backend
// does as the manager answers: the size fixed where the manager lets the border be dragged, the
// fixed size asked back, the place corrected once, the place taken back from a manager that
// ends and leaves the window elsewhere, the keyboard focus taken where no manager runs, and the
// launcher told once the first frame is on the screen. The one place that knows how the window is
// placed and sized.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "x11/display.h"
#include "x11/frame_image.h"

namespace zv::x11 {

// The client area in device pixels: its place and size.
struct ClientArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The window at scale s: the client area 493s x 390s, its place (72s, 98s).
ClientArea scaled(const platform::WindowConfig& config, int scale);

// Who calls it: the start makes and maps the window; the loop passes on what the server says of
// it (each call below names its event) and a new scale.
class ManagedWindow {
 public:
  // Makes the window (unmapped) at the config's place from the primary monitor's corner and its
  // size, both at `scale`, in `visual`, and describes it to a window manager. `config` is in game
  // pixels and outlives the window; its startupId is the launch the window answers
  // (DESKTOP_STARTUP_ID, empty for none).
  ManagedWindow(const Connection& connection, const VisualChoice& visual,
                const platform::WindowConfig& config, int scale);
  // Destroys the window, unless another client has destroyed it already.
  ~ManagedWindow();
  ManagedWindow(const ManagedWindow&) = delete;
  ManagedWindow& operator=(const ManagedWindow&) = delete;

  Window id() const { return window_; }
  GC gc() const { return gc_; }
  // The device pixels per game pixel the window is sized, hinted and drawn at.
  int scale() const { return scale_; }
  // Destroyed by another client: no request may name the window any more.
  bool gone() const { return gone_; }
  bool mapped() const { return mapped_; }

  // Maps the window and sends what was asked so far.
  void map();

  // ---- what the server said (the loop calls these from its one event switch) ----
  // ReparentNotify: the window is now a child of `parent` (a manager's frame, or the root), its
  // corner at (x, y) in it.
  void reparented(Window parent, int x, int y);
  // ConfigureNotify of the window: it is now width x height device pixels; one that a manager
  // sent (`synthetic`) says where its client area is on the root window, (x, y).
  void configured(int x, int y, int width, int height, bool synthetic);
  // MapNotify and UnmapNotify.
  void wasMapped();
  void wasUnmapped() { mapped_ = false; }
  // DestroyNotify of the window.
  void destroyed() { gone_ = true; }
  // PropertyNotify of one of the window's own properties (`isNew`: set, not deleted).
  void propertyChanged(Atom property, bool isNew);
  // The player has pressed a key: the window stays where it is from now on.
  void playerBegan() { placeSettled_ = true; }
  // The first frame is on the screen: a launcher that started the game learns that its start is
  // over (the startup-notification "remove" message), once. True when it sent the message now.
  bool frameShown();

  // The desktop's scale is now `scale`: the size hints and icons of that scale, and a request
  // for the client area of 493s x 390s where the window is (its new size follows in a
  // ConfigureNotify, if the window manager grants it). False, changing nothing, where the
  // window has that scale already or is gone.
  bool rescale(int scale);

 private:
  void describe(const ClientArea& window);
  ClientArea hinted() const;
  void setIcons();
  void checkAllowedActions();
  void checkPlace();
  std::pair<int, int> offsetInFrame() const;
  bool noWindowManager() const;
  void keepFixedSize(int width, int height);

  const Connection& c_;
  Display* d_;
  const platform::WindowConfig& config_;  // in game pixels
  int scale_;
  ClientArea place_;             // where the client area was asked for, at the start's scale
  bool startupPending_ = false;  // the launcher has not been told the launch is over
  Window window_ = 0;
  Colormap colormap_ = 0;  // for a visual other than the screen's default
  GC gc_ = nullptr;        // the image is sent with it
  bool gone_ = false;
  bool sizeFixed_ = false;  // the size hints fix the size (max = min)
  int refusedWidth_ = 0;    // the last size the manager gave that keepFixedSize asked back from
  int refusedHeight_ = 0;
  bool framed_ = false;             // reparented into a window manager's frame
  bool mapped_ = false;             // the window is mapped (MapNotify, UnmapNotify)
  bool configuredInFrame_ = false;  // and configured there since
  bool placeSettled_ = false;       // where the client area is stays as it is
  bool extentsToCome_ = false;      // the manager sets _NET_FRAME_EXTENTS
  bool extentsKnown_ = false;       // and has set them
  // Where the client area was last seen on the root window while a manager framed it.
  std::optional<std::pair<int, int>> clientPlace_;
};

}  // namespace zv::x11

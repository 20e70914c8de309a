// X11 backend: the game window straight on Xlib, its frame sent with MIT-SHM (or XPutImage),
// run by the game's one event loop (platform::runEventLoop, which the Wayland and null backends
// run too), waiting in poll() on the X connection and a signalfd until the 90 ms tick's deadline.
//
// LIMITATIONS:
//   - TrueColor visuals of 16 or 32 bits per pixel only (depths 16, 24 and 30); on a server
//     that offers none it says so and exits 1.
//   - Typed characters come from xkbcommon (desktop::Keyboard) with the keymap the X server
//     describes (xkbcommon-x11), read again when the layout changes (setxkbmap, another
//     keyboard); the modifiers and the layout group come from each key press's state field, so
//     AZERTY's Shift+minus gives "6" and the keypad types digits only with Num Lock. A dead key
//     or a compose sequence (the locale's table, XCOMPOSEFILE, ~/.XCompose) types the composed
//     character, which the game ignores. No input method (XIM): its pre-edit would only hold
//     back plain characters, which are all the game's commands. The keymap is read after the
//     first frame is out (or at the first key press), so the start does not wait for it; on a
//     server without the XKB extension no key types anything.
//   - A fixed size: the Motif hints ask for a border that cannot be dragged and keep the
//     maximize button. Where the window manager lists each window's allowed actions (EWMH) and
//     leaves resizing out (openbox, xfwm4, icewm, fluxbox), the size hints set only the minimum,
//     so that a maximize can enlarge the window. Where it lists resizing all the same (kwin and
//     mutter ignore the Motif hints) or lists no actions at all (i3, no manager), min = max fixes
//     the size: that also takes the maximize button away there, and a tiling manager floats it.
//   - The client area lands at the asked place under window managers that honour
//     StaticGravity (ICCCM). One that puts its frame's corner there instead (i3) gets one
//     request for the asked place, made once it has framed and configured the window, never
//     from a passing first place (kwin frames the window at (0, 0) before it moves it where
//     asked). A manager that places windows itself is left to do so, and one that takes the
//     request as its frame's place too keeps the frame there.
//   - Without a window manager (nobody owns WM_Sn, and the window is not framed) the window
//     takes the keyboard focus when it maps; under one, the manager gives it.
//   - High DPI: each game pixel is an s x s block of device pixels, s from GDK_SCALE, else the
//     XSETTINGS manager's Gdk/WindowScalingFactor, else Xft.dpi in the root window's
//     RESOURCE_MANAGER (halves up: 144 gives 2), else 1 (x11/scale_settings.h). The client is
//     493s x 390s at (72s, 98s), the size hints and the place rule scaled alike, and the icon
//     is offered at 16s and 32s too. A change of the XSETTINGS value or of RESOURCE_MANAGER
//     (xrdb -merge) while the game runs redraws the whole client at the new scale and asks for
//     the new size where the window stays; GDK_SCALE is read once, and where it has a value
//     nothing else is read or watched. Only whole scales: a desktop at 150 % (144 DPI) gets
//     2 x 2 blocks, and Xft.dpi 120 (125 %) keeps 1.
//   - The image has the window's size in device pixels and the frame that size divided by s,
//     rounded up (a last block cut by the window's edge shows its left or top part), also far
//     beyond the screen (another client may resize a window that no manager holds): 12000 x
//     9000 at s = 1 takes some 750 MB while it lasts, and both give it back when the window
//     shrinks.
//   - MIT-SHM needs the server on this machine; elsewhere (ssh -X, a container without the
//     shared IPC namespace) the attach fails and every frame goes through XPutImage.
//   - Why a display cannot be opened comes from what the server said during the connection
//     set-up (libxcb writes it to stderr, where the backend catches it for its one line) and
//     from libxcb's error code; a server that closes the connection without a reason counts as
//     no server.
// DEPENDENCIES: libX11, libXext (MIT-SHM), libxcb (the reason a connection failed),
//   libX11-xcb and libxkbcommon-x11 (the keymap); Linux (signalfd, through zv_desktop). No
//   mutable globals: the error handlers need no state, and the signals arrive through a
//   signalfd.
#include "x11/x11_backend.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "desktop/close_signals.h"
#include "desktop/keyboard.h"
#include "platform/environment.h"
#include "platform/event_loop.h"
#include "platform/scale.h"
#include "x11/motif_hints.h"
#include "x11/pixel_format.h"
#include "x11/scale_settings.h"

namespace zv::x11 {
namespace {

using platform::Host;
using platform::WindowConfig;
using Clock = std::chrono::steady_clock;

// The window's class (WM_CLASS), which the desktop entry's StartupWMClass names.
constexpr char kWindowClass[] = "zozu-velko\0zozu-velko";

// Xlib calls this when the connection to the X server breaks; it must not return.
int onConnectionLost(Display*) {
  std::fputs("zozu-velko: lost the connection to the X display\n", stderr);
  std::_Exit(1);
}

// Requests on the game's own window fail once another client has destroyed it (xdotool
// windowclose); DestroyNotify then ends the loop as a close. The program names no other window
// but the root and the XSETTINGS manager's (chosen with the server grabbed, and watched for its
// end), so a BadWindow or BadDrawable can only mean that. BadAccess is a refused MIT-SHM attach,
// which the backend detects by the segment's attach count. Anything else is a fault of this
// program: one line, exit 1.
int onRequestFailed(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable ||
      error->error_code == BadAccess)
    return 0;
  std::fprintf(stderr, "zozu-velko: the X server refused a request (error %d, request %d.%d)\n",
               error->error_code, error->request_code, error->minor_code);
  std::_Exit(1);
}

// What the libraries write to the standard error while it is caught: libxcb writes the X
// server's own reason for refusing a connection there itself ("Authorization required, but no
// authorization protocol specified", "Invalid MIT-MAGIC-COOKIE-1 key"), without a program name
// or, sometimes, a line end. Caught in a pipe, the reason becomes part of the one line the game
// prints. Without a standard error to redirect (fd 2 closed) nothing is caught.
class CaughtStderr {
 public:
  CaughtStderr() {
    saved_ = dup(STDERR_FILENO);
    if (saved_ < 0) return;
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0 || dup2(pipe_[1], STDERR_FILENO) < 0) {
      closeAll();
      return;
    }
  }
  ~CaughtStderr() { release(); }
  CaughtStderr(const CaughtStderr&) = delete;
  CaughtStderr& operator=(const CaughtStderr&) = delete;

  // Puts the standard error back and returns what was written to it meanwhile (what fits the
  // pipe; a refusal reason is a line).
  std::string release() {
    std::string text;
    if (saved_ < 0) return text;
    dup2(saved_, STDERR_FILENO);
    if (pipe_[0] >= 0) {
      close(pipe_[1]);
      pipe_[1] = -1;
      char buffer[512];
      for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    }
    closeAll();
    return text;
  }

 private:
  void closeAll() {
    for (int& fd : pipe_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    if (saved_ >= 0) close(saved_);
    saved_ = -1;
  }

  int saved_ = -1;
  int pipe_[2] = {-1, -1};
};

// The server's reason as one line: control characters become spaces, and the ends are trimmed.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Opens the display DISPLAY names. When that fails, says why in one line and returns null with
// `failure` set to 1; or returns null with `failure` set to platform::kNoDisplay, printing
// nothing, when no X server answers there at all. XOpenDisplay tells none of this, so the
// reason comes from what the server said (caught as above) and, where it said nothing, from a
// second connection through libxcb, whose error code tells a missing screen from a missing
// server.
Display* openDisplay(int& failure) {
  CaughtStderr caught;
  Display* display = XOpenDisplay(nullptr);
  const std::string said = caught.release();
  if (display != nullptr) {
    if (!said.empty()) std::fputs(said.c_str(), stderr);  // not a refusal: pass it on
    return display;
  }
  failure = 1;
  const char* name = XDisplayName(nullptr);
  std::string refusal = oneLine(said);
  if (refusal.empty()) {
    char* host = nullptr;
    int number = 0;
    int screen = 0;
    if (xcb_parse_display(nullptr, &host, &number, &screen) == 0) {
      std::fprintf(stderr, "zozu-velko: cannot open the X display %s (that is no display name)\n",
                   name);
      return nullptr;
    }
    std::free(host);
    CaughtStderr caughtAgain;
    xcb_connection_t* probe = xcb_connect(nullptr, &screen);
    refusal = oneLine(caughtAgain.release());
    const int error = xcb_connection_has_error(probe);
    xcb_disconnect(probe);
    if (error == XCB_CONN_CLOSED_INVALID_SCREEN) {
      std::fprintf(stderr,
                   "zozu-velko: cannot open the X display %s (the X server there has no screen "
                   "%d)\n",
                   name, screen);
      return nullptr;
    }
    if (refusal.empty()) {
      if (error == 0)  // the server answers now: it was starting, or Xlib failed on its own
        std::fprintf(stderr, "zozu-velko: cannot open the X display %s\n", name);
      else
        failure = platform::kNoDisplay;  // nothing answers there
      return nullptr;
    }
  }
  std::fprintf(stderr,
               "zozu-velko: cannot open the X display %s (the X server refused access: %s)\n", name,
               refusal.c_str());
  return nullptr;
}

enum AtomId {
  kWmProtocols,
  kWmDeleteWindow,
  kNetWmPing,
  kNetWmName,
  kNetWmIconName,
  kUtf8String,
  kNetWmIcon,
  kNetWmPid,
  kMotifWmHints,
  kNetWmWindowType,
  kNetWmWindowTypeNormal,
  kNetSupported,
  kNetWmAllowedActions,
  kNetWmActionResize,
  kNetFrameExtents,
  kNetWmState,
  kNetWmStateMaximizedVert,
  kNetWmStateMaximizedHorz,
  kNetWmStateFullscreen,
  kWmSelection,         // WM_S<screen>, which a window manager owns (ICCCM 2.0)
  kXsettingsSelection,  // _XSETTINGS_S<screen>: the name is made for the window's screen
  kXsettingsSettings,
  kManager,
  kAtomCount
};
const char* const kAtomNames[kAtomCount] = {"WM_PROTOCOLS",
                                            "WM_DELETE_WINDOW",
                                            "_NET_WM_PING",
                                            "_NET_WM_NAME",
                                            "_NET_WM_ICON_NAME",
                                            "UTF8_STRING",
                                            "_NET_WM_ICON",
                                            "_NET_WM_PID",
                                            "_MOTIF_WM_HINTS",
                                            "_NET_WM_WINDOW_TYPE",
                                            "_NET_WM_WINDOW_TYPE_NORMAL",
                                            "_NET_SUPPORTED",
                                            "_NET_WM_ALLOWED_ACTIONS",
                                            "_NET_WM_ACTION_RESIZE",
                                            "_NET_FRAME_EXTENTS",
                                            "_NET_WM_STATE",
                                            "_NET_WM_STATE_MAXIMIZED_VERT",
                                            "_NET_WM_STATE_MAXIMIZED_HORZ",
                                            "_NET_WM_STATE_FULLSCREEN",
                                            "WM_S0",
                                            "_XSETTINGS_S0",
                                            "_XSETTINGS_SETTINGS",
                                            "MANAGER"};

// The image the frame is converted into and sent from: in a shared memory segment when the
// server can attach it, else in ordinary memory for XPutImage.
struct FrameImage {
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool shared = false;
  // The request that last sent the shared pixels; they may not change until the server has
  // read them (an event or reply it sent afterwards carries this request's number or later).
  unsigned long lastPut = 0;
};

// Every X resource the loop owns, released in reverse order of creation.
struct X11State {
  Display* display = nullptr;
  Window window = 0;
  Colormap colormap = 0;
  GC gc = nullptr;
  FrameImage frame;
  bool windowGone = false;  // destroyed by another client: no request may name it any more

  ~X11State() {
    if (display == nullptr) return;
    releaseImage();
    if (gc != nullptr) XFreeGC(display, gc);
    if (window != 0 && !windowGone) XDestroyWindow(display, window);
    if (colormap != 0) XFreeColormap(display, colormap);
    XCloseDisplay(display);
  }

  void releaseImage() {
    if (frame.image == nullptr) return;
    if (frame.shared) {
      XShmDetach(display, &frame.shm);
      shmdt(frame.shm.shmaddr);
    }
    XDestroyImage(frame.image);  // frees the pixels of an unshared image too
    frame = FrameImage{};
  }
};

// The visual the window uses and how its pixels are laid out in an image.
struct VisualChoice {
  Visual* visual = nullptr;
  int depth = 0;
  int bitsPerPixel = 0;
};

int bitsPerPixelOf(Display* d, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
  int bits = 0;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  if (formats != nullptr) XFree(formats);
  return bits;
}

bool usable(const XVisualInfo& v, int bitsPerPixel) {
  return v.c_class == TrueColor &&
         supported(PixelLayout{static_cast<std::uint32_t>(v.red_mask),
                               static_cast<std::uint32_t>(v.green_mask),
                               static_cast<std::uint32_t>(v.blue_mask), bitsPerPixel, false});
}

// The screen's default visual when its pixels can be converted to, else the deepest TrueColor
// visual of at most 30 bits that can.
VisualChoice chooseVisual(Display* d) {
  const int screen = DefaultScreen(d);
  XVisualInfo wanted{};
  wanted.screen = screen;
  wanted.c_class = TrueColor;
  int count = 0;
  XVisualInfo* infos = XGetVisualInfo(d, VisualScreenMask | VisualClassMask, &wanted, &count);
  VisualChoice best;
  const VisualID defaultId = XVisualIDFromVisual(DefaultVisual(d, screen));
  for (int i = 0; i < count; ++i) {
    const int bits = bitsPerPixelOf(d, infos[i].depth);
    if (!usable(infos[i], bits) || infos[i].depth > 30) continue;
    if (infos[i].visualid == defaultId) {
      best = {infos[i].visual, infos[i].depth, bits};
      break;
    }
    if (infos[i].depth > best.depth) best = {infos[i].visual, infos[i].depth, bits};
  }
  if (infos != nullptr) XFree(infos);
  return best;
}

// Makes the image `width` x `height`: shared when the server attaches the segment (it can
// only if it runs on this machine), else in ordinary memory.
bool createImage(X11State& s, const VisualChoice& v, bool tryShared, int width, int height) {
  Display* d = s.display;
  FrameImage& f = s.frame;
  if (tryShared) {
    f.image = XShmCreateImage(d, v.visual, static_cast<unsigned>(v.depth), ZPixmap, nullptr, &f.shm,
                              static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (f.image != nullptr) {
      const std::size_t bytes =
          static_cast<std::size_t>(f.image->bytes_per_line) * static_cast<std::size_t>(height);
      f.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      if (f.shm.shmid >= 0) {
        f.shm.shmaddr = static_cast<char*>(shmat(f.shm.shmid, nullptr, 0));
        if (f.shm.shmaddr != reinterpret_cast<char*>(-1)) {
          f.image->data = f.shm.shmaddr;
          f.shm.readOnly = True;
          XShmAttach(d, &f.shm);
          XSync(d, False);
          // The server attached it when the segment counts two attaches: ours and its own.
          shmid_ds info{};
          const bool attached = shmctl(f.shm.shmid, IPC_STAT, &info) == 0 && info.shm_nattch >= 2;
          // Marked for removal now, the segment goes when the last attach does, even after
          // a crash.
          shmctl(f.shm.shmid, IPC_RMID, nullptr);
          if (attached) {
            f.shared = true;
            return true;
          }
          shmdt(f.shm.shmaddr);
        } else {
          shmctl(f.shm.shmid, IPC_RMID, nullptr);
        }
      }
      f.image->data = nullptr;
      XDestroyImage(f.image);
      f = FrameImage{};
    }
  }
  const int bytesPerPixel = v.bitsPerPixel / 8;
  const std::size_t bytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height * bytesPerPixel);
  char* pixels = static_cast<char*>(std::calloc(bytes, 1));
  if (pixels == nullptr) return false;
  f.image = XCreateImage(d, v.visual, static_cast<unsigned>(v.depth), ZPixmap, 0, pixels,
                         static_cast<unsigned>(width), static_cast<unsigned>(height),
                         v.bitsPerPixel, width * bytesPerPixel);
  if (f.image == nullptr) {
    std::free(pixels);
    return false;
  }
  return true;
}

PixelLayout layoutOf(const XImage& image, const VisualChoice& v) {
  const bool imageLittle = image.byte_order == LSBFirst;
  constexpr bool hostLittle = std::endian::native == std::endian::little;
  return PixelLayout{static_cast<std::uint32_t>(v.visual->red_mask),
                     static_cast<std::uint32_t>(v.visual->green_mask),
                     static_cast<std::uint32_t>(v.visual->blue_mask), image.bits_per_pixel,
                     imageLittle != hostLittle};
}

void setProperty(Display* d, Window w, Atom name, Atom type, int format, const void* data,
                 std::size_t count) {
  XChangeProperty(d, w, name, type, format, PropModeReplace,
                  static_cast<const unsigned char*>(data), static_cast<int>(count));
}

// The 32-bit items of a window property of `type` (at most `limit`), empty where it is not set.
std::vector<long> longsOf(Display* d, Window w, Atom name, Atom type, long limit) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(d, w, name, 0, limit, False, type, &actualType, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && actualType == type && format == 32) {
    const long* items = reinterpret_cast<const long*>(data);  // Xlib hands format 32 as longs
    out.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

bool holds(const std::vector<long>& items, Atom atom) {
  return std::find(items.begin(), items.end(), static_cast<long>(atom)) != items.end();
}

// The bytes of a window property of any type in format 8 (at most `limit` of them), or no value
// where the window has no such property.
std::optional<std::vector<std::uint8_t>> bytesOf(Display* d, Window w, Atom name, long limit) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<std::vector<std::uint8_t>> out;
  if (XGetWindowProperty(d, w, name, 0, (limit + 3) / 4, False, AnyPropertyType, &actualType,
                         &format, &count, &after, &data) == Success &&
      actualType != None && format == 8)
    out.emplace(data, data + count);
  if (data != nullptr) XFree(data);
  return out;
}

// The window at scale s: the client area 493s x 390s, its place (72s, 98s).
WindowConfig scaled(WindowConfig config, int scale) {
  config.x *= scale;
  config.y *= scale;
  config.width *= scale;
  config.height *= scale;
  return config;
}

// The window's size hints: the client area at the asked place (StaticGravity), never smaller
// than the asked size, and with `fixed` never larger either. `window` is the config at the
// window's scale.
XSizeHints sizeHints(const WindowConfig& window, bool fixed) {
  XSizeHints size{};
  size.flags = PPosition | USPosition | PSize | PWinGravity | PMinSize;
  size.x = window.x;
  size.y = window.y;
  size.width = window.width;
  size.height = window.height;
  size.min_width = window.width;
  size.min_height = window.height;
  size.win_gravity = StaticGravity;
  if (fixed) {
    size.flags |= PMaxSize;
    size.max_width = window.width;
    size.max_height = window.height;
  }
  return size;
}

// The largest icon offered: at scale 4 and above a title bar's 16s are 64 px and more, and the
// 128 px one serves every larger scale without megabytes of property.
constexpr int kLargestIcon = 128;

// _NET_WM_ICON: the config's icon and, at s > 1, the same drawn at 16s and 32s (a title bar's and
// a task switcher's sizes at that scale), each as width, height, then ARGB pixels, each in a
// long (format 32 in Xlib). A window manager picks the size it shows.
void setIcons(Display* d, Window w, const Atom* atoms, const WindowConfig& config, int scale) {
  std::vector<long> icons;
  const auto add = [&icons](int size, std::span<const std::uint32_t> pixels) {
    if (size <= 0 || pixels.size() != static_cast<std::size_t>(size) * size) return;
    icons.push_back(size);
    icons.push_back(size);
    for (const std::uint32_t argb : pixels) icons.push_back(static_cast<long>(argb));
  };
  add(config.iconSize, config.icon);
  if (scale > 1 && config.drawIcon != nullptr)
    for (const int size : {16 * scale, 32 * scale})
      if (size != config.iconSize && size <= kLargestIcon) add(size, config.drawIcon(size));
  if (icons.empty()) return;
  setProperty(d, w, atoms[kNetWmIcon], XA_CARDINAL, 32, icons.data(), icons.size());
}

// Everything a window manager reads: names, class, icon, PID, protocols, frame and place hints.
// `window` is the config at the window's scale `scale`.
void describeWindow(Display* d, Window w, const Atom* atoms, const WindowConfig& config,
                    const WindowConfig& window, int scale, bool fixedSize) {
  const std::string caption(config.caption);
  const bool ascii = std::all_of(caption.begin(), caption.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // WM_NAME: a plain STRING where the caption is ASCII (every client reads that), else UTF-8.
  const Atom legacyType = ascii ? XA_STRING : atoms[kUtf8String];
  setProperty(d, w, XA_WM_NAME, legacyType, 8, caption.data(), caption.size());
  setProperty(d, w, XA_WM_ICON_NAME, legacyType, 8, caption.data(), caption.size());
  setProperty(d, w, atoms[kNetWmName], atoms[kUtf8String], 8, caption.data(), caption.size());
  setProperty(d, w, atoms[kNetWmIconName], atoms[kUtf8String], 8, caption.data(), caption.size());
  setProperty(d, w, XA_WM_CLASS, XA_STRING, 8, kWindowClass, sizeof kWindowClass);

  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    setProperty(d, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, host, std::strlen(host));
  const long pid = static_cast<long>(getpid());
  setProperty(d, w, atoms[kNetWmPid], XA_CARDINAL, 32, &pid, 1);

  Atom protocols[] = {atoms[kWmDeleteWindow], atoms[kNetWmPing]};
  XSetWMProtocols(d, w, protocols, 2);
  const long normal = static_cast<long>(atoms[kNetWmWindowTypeNormal]);
  setProperty(d, w, atoms[kNetWmWindowType], XA_ATOM, 32, &normal, 1);

  setIcons(d, w, atoms, config, scale);

  // Motif hints: a border that cannot be dragged, with the maximize button. Where the window
  // manager honours them, the size hints leave the window room to grow so that maximizing can
  // enlarge it; elsewhere they fix its size (Loop::checkAllowedActions).
  const auto& motif = kFixedBorderMotifHints;
  setProperty(d, w, atoms[kMotifWmHints], atoms[kMotifWmHints], 32, motif.data(), motif.size());
  XSizeHints size = sizeHints(window, fixedSize);
  XSetWMNormalHints(d, w, &size);
  XWMHints wm{};
  wm.flags = InputHint | StateHint;
  wm.input = True;
  wm.initial_state = NormalState;
  XSetWMHints(d, w, &wm);
}

// The most of a settings property read: RESOURCE_MANAGER holds every resource xrdb loaded (tens
// of kilobytes on a busy desktop), an XSETTINGS property a few hundred bytes.
constexpr long kSettingsBytes = 1 << 20;

// The sources of the window's scale (desktopScale) and the watch on them: GDK_SCALE, read
// once; the XSETTINGS manager's _XSETTINGS_SETTINGS and the root window's RESOURCE_MANAGER, read
// at start and again when they change. The manager is the owner of the _XSETTINGS_S<screen>
// selection; one that starts later announces itself with a MANAGER message to the root window,
// one that ends destroys its window. Where GDK_SCALE has a value nothing else is read or watched.
class ScaleSources {
 public:
  ScaleSources(Display* d, const Atom* atoms)
      : d_(d), atoms_(atoms), root_(RootWindow(d, DefaultScreen(d))) {
    if (const char* value = platform::environmentValue("GDK_SCALE")) gdkScale_ = value;
    if (gdkScale_ && parseGdkScale(*gdkScale_)) return;
    watching_ = true;
    XSelectInput(d_, root_, PropertyChangeMask | StructureNotifyMask);
    findManager();
  }

  // The scale the sources give now (each read afresh).
  int scale() const {
    if (!watching_) return desktopScale(gdkScale_, std::nullopt, std::nullopt);
    std::optional<std::vector<std::uint8_t>> settings;
    if (manager_ != None)
      settings = bytesOf(d_, manager_, atoms_[kXsettingsSettings], kSettingsBytes);
    const auto resources = bytesOf(d_, root_, XA_RESOURCE_MANAGER, kSettingsBytes);
    std::optional<std::span<const std::uint8_t>> settingsBytes;
    if (settings) settingsBytes = *settings;
    std::optional<std::string_view> resourceText;
    if (resources)
      resourceText =
          std::string_view(reinterpret_cast<const char*>(resources->data()), resources->size());
    return desktopScale(gdkScale_, settingsBytes, resourceText);
  }

  // True when `ev` changed a source, so that scale() may give another value: RESOURCE_MANAGER
  // set (xrdb), the manager's settings changed, a manager started or ended.
  bool changedBy(const XEvent& ev) {
    if (!watching_) return false;
    switch (ev.type) {
      case PropertyNotify:
        return (ev.xproperty.window == root_ && ev.xproperty.atom == XA_RESOURCE_MANAGER) ||
               (manager_ != None && ev.xproperty.window == manager_ &&
                ev.xproperty.atom == atoms_[kXsettingsSettings]);
      case ClientMessage:
        if (ev.xclient.window != root_ || ev.xclient.message_type != atoms_[kManager] ||
            ev.xclient.format != 32 ||
            static_cast<Atom>(ev.xclient.data.l[1]) != atoms_[kXsettingsSelection])
          return false;
        findManager();
        return true;
      case DestroyNotify:
        if (manager_ == None || ev.xdestroywindow.window != manager_) return false;
        findManager();
        return true;
      default:
        return false;
    }
  }

 private:
  // The selection's owner, watched for its settings and its end. With the server grabbed, as the
  // XSETTINGS protocol asks, the owner cannot go between the two requests.
  void findManager() {
    XGrabServer(d_);
    manager_ = XGetSelectionOwner(d_, atoms_[kXsettingsSelection]);
    if (manager_ != None) XSelectInput(d_, manager_, PropertyChangeMask | StructureNotifyMask);
    XUngrabServer(d_);
  }

  Display* d_;
  const Atom* atoms_;
  Window root_;
  std::optional<std::string> gdkScale_;
  bool watching_ = false;
  Window manager_ = None;  // the XSETTINGS manager's window
};

// The window's side of the event loop: the operations platform::runEventLoop takes in its order
// of steps, and the one place X events become Host calls.
class Loop {
 public:
  Loop(X11State& s, const desktop::CloseSignals& signals, Host& host, const VisualChoice& visual,
       const Atom* atoms, const WindowConfig& config, ScaleSources& scaleSources, int scale,
       bool fixedSize, bool extentsToCome)
      : s_(s),
        signals_(signals),
        host_(host),
        visual_(visual),
        atoms_(atoms),
        config_(config),
        scaleSources_(scaleSources),
        scale_(scale),
        place_(scaled(config, scale)),
        converter_(layoutOf(*s.frame.image, visual)),
        sizeFixed_(fixedSize),
        extentsToCome_(extentsToCome) {}

  // Runs the game (platform::runEventLoop, with the operations below) until the window is
  // closed or a fatal error ends it, and returns the exit code.
  int run() {
    // The start frame goes into the image now; the first Expose sends it.
    convert(host_.takeChangedAreas());
    return platform::runEventLoop(*this, host_, std::chrono::milliseconds(config_.tickIntervalMs));
  }

  // ---- the operations of platform::LoopBackend ----------------------------------------------

  Clock::time_point now() const { return Clock::now(); }

  // What the last handler changed goes out, converted into the image, sent and flushed. Once the
  // first frame is out (here or at the first Expose), the keyboard is set up.
  void present(const Framebuffer&, const std::vector<Rect>& areas) {
    if (!areas.empty()) {
      send(convert(areas));
      flush();
    }
    if (!keyboardTried_ && framePresented_ && exitCode_ < 0) setUpKeyboard();
  }

  std::optional<int> exitCode() const {
    return exitCode_ >= 0 ? std::optional<int>(exitCode_) : std::nullopt;
  }

  // The timer runs from the start: the window is mapped at once, and its first Expose shows the
  // start frame.
  bool timerStarted() const { return true; }

  // An event in Xlib's queue. Requests a handler made without presenting (a ping's answer, a
  // move) go out first, only then: each flush also tries a read, one more system call, which
  // may bring events.
  bool pending() {
    if (XQLength(s_.display) == 0 && NextRequest(s_.display) != flushedUpTo_) flush();
    return XQLength(s_.display) != 0;
  }

  // Sleeps in poll() on the X connection and the signalfd. A signal (SIGINT, SIGTERM or SIGHUP)
  // is a close; what arrived on the connection is read into Xlib's queue, and a broken
  // connection ends the process in onConnectionLost.
  void wait(int timeoutMs) {
    pollfd fds[2] = {{ConnectionNumber(s_.display), POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) return;
    if (fds[1].revents != 0) {
      exitCode_ = 0;
      return;
    }
    if (fds[0].revents != 0) XEventsQueued(s_.display, QueuedAfterReading);
  }

  // The next X event, to handle() (whose Host is the one the loop runs).
  void dispatch(Host&) {
    XEvent ev;
    XNextEvent(s_.display, &ev);
    handle(ev);
  }

 private:
  // The one place X events become Host calls.
  void handle(XEvent& ev) {
    if (scaleSources_.changedBy(ev)) rescale(scaleSources_.scale());
    switch (ev.type) {
      case KeyPress:
        placeSettled_ = true;  // the player has begun: the window stays where it is
        typed(ev.xkey);
        break;
      case Expose:  // in device pixels, as the image is
        send({Rect{ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height}});
        break;
      case ConfigureNotify:
        if (ev.xconfigure.window != s_.window) break;
        resize(ev.xconfigure.width, ev.xconfigure.height);
        keepFixedSize(ev.xconfigure.width, ev.xconfigure.height);
        if (framed_) {
          configuredInFrame_ = true;
          checkPlace();
        }
        break;
      case ReparentNotify:
        if (ev.xreparent.window != s_.window) break;
        framed_ = ev.xreparent.parent != DefaultRootWindow(s_.display);
        configuredInFrame_ = false;
        break;
      case MapNotify:
        if (ev.xmap.window != s_.window) break;
        mapped_ = true;
        if (!framed_ && noWindowManager())
          XSetInputFocus(s_.display, s_.window, RevertToParent, CurrentTime);
        break;
      case UnmapNotify:
        if (ev.xunmap.window == s_.window) mapped_ = false;
        break;
      case PropertyNotify:
        if (ev.xproperty.window != s_.window) break;
        if (ev.xproperty.atom == atoms_[kNetWmAllowedActions]) checkAllowedActions();
        if (ev.xproperty.atom == atoms_[kNetFrameExtents]) {
          extentsKnown_ = ev.xproperty.state == PropertyNewValue;
          checkPlace();
        }
        break;
      case DestroyNotify:
        if (ev.xdestroywindow.window != s_.window) break;
        s_.windowGone = true;
        // Another client that destroys the window (xdotool windowclose) closes it: the server
        // unmaps a mapped window it is asked to destroy, so its UnmapNotify came first. A window
        // destroyed while still mapped went with an ancestor: the frame of a window manager that
        // ended without giving the window back (weston's, killed with its Xwayland): a loss.
        // The server that let that happen is going too, as a rule: the game ends at once, as
        // when the connection breaks, with its one line.
        if (!mapped_) {
          exitCode_ = 0;
          break;
        }
        std::fputs("zozu-velko: the window manager ended and took the window with it\n", stderr);
        std::_Exit(1);
      case ClientMessage:
        if (ev.xclient.message_type == atoms_[kWmProtocols] && ev.xclient.format == 32) {
          const Atom protocol = static_cast<Atom>(ev.xclient.data.l[0]);
          if (protocol == atoms_[kWmDeleteWindow]) exitCode_ = 0;
          if (protocol == atoms_[kNetWmPing]) {
            // The window manager asks whether the program still answers: send it back.
            const Window root = DefaultRootWindow(s_.display);
            ev.xclient.window = root;
            XSendEvent(s_.display, root, False, SubstructureNotifyMask | SubstructureRedirectMask,
                       &ev);
          }
        }
        break;
      case MappingNotify:
        if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier)
          keymapStale_ = true;
        break;
      default:
        // The server's keyboard changed its layout (setxkbmap, another keyboard plugged in).
        if (xkbEventBase_ >= 0 && ev.type == xkbEventBase_) {
          const int kind = reinterpret_cast<const XkbAnyEvent&>(ev).xkb_type;
          if (kind == XkbNewKeyboardNotify || kind == XkbMapNotify) keymapStale_ = true;
        }
        break;
    }
  }

  // The characters a key press types, in the layout and with the modifiers and group the
  // server's event carries (its state field: the real modifiers in the low eight bits, the XKB
  // group in bits 13 and 14); dead keys and compose sequences through xkbcommon.
  void typed(const XKeyEvent& key) {
    if (!keyboardTried_) setUpKeyboard();
    if (keymapStale_) loadKeymap();
    if (keyboard_ == nullptr || !keyboard_->hasKeymap()) return;
    keyboard_->updateModifiers(key.state & 0xFF, 0, 0, (key.state >> 13) & 3);
    keyboard_->pressed(key.keycode, [this](std::uint16_t code) { host_.onCharacter(code); });
  }

  // The keyboard comes from the server once the first frame is out, so that the start does not
  // wait for the keymap's requests (some milliseconds), or at the first key press if that is
  // sooner. Without the XKB extension (every X server since 1996 has it) no key types anything.
  void setUpKeyboard() {
    keyboardTried_ = true;
    xcb_connection_t* connection = XGetXCBConnection(s_.display);
    std::uint8_t eventBase = 0;
    if (xkb_x11_setup_xkb_extension(
            connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, nullptr) == 0) {
      std::fputs("zozu-velko: the X server has no XKB extension: typed keys are lost\n", stderr);
      return;
    }
    keyboardDevice_ = xkb_x11_get_core_keyboard_device_id(connection);
    // A layout change then arrives as an XKB event, which Xlib reads into its queue (selected
    // through Xlib, so that it knows how to decode them), before the keymap is read: no change
    // can fall between the two.
    XkbSelectEvents(s_.display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    xkbEventBase_ = eventBase;
    keyboard_ = std::make_unique<desktop::Keyboard>();
    loadKeymap();
  }

  void loadKeymap() {
    keymapStale_ = false;
    if (keyboard_ == nullptr || keyboard_->context() == nullptr) return;
    xcb_connection_t* connection = XGetXCBConnection(s_.display);
    keyboard_->useKeymap(xkb_x11_keymap_new_from_device(
        keyboard_->context(), connection, keyboardDevice_, XKB_KEYMAP_COMPILE_NO_FLAGS));
    // Events that came in while xkbcommon-x11 waited for its replies are in libxcb's queue,
    // where the poll() of the loop cannot see them: XFlush moves them to Xlib's, whatever Xlib's
    // queue holds already (XEventsQueued would read nothing while it holds one).
    XFlush(s_.display);
  }

  // The window manager lists what the player may do with the window. One that lets the border
  // be dragged although the Motif hints say it cannot (kwin and mutter do) gets size hints that
  // fix the size: the window then keeps its size there, and loses the maximize button with it.
  void checkAllowedActions() {
    if (sizeFixed_) return;
    const std::vector<long> allowed =
        longsOf(s_.display, s_.window, atoms_[kNetWmAllowedActions], XA_ATOM, 64);
    if (!holds(allowed, atoms_[kNetWmActionResize])) return;
    sizeFixed_ = true;
    XSizeHints size = sizeHints(scaled(config_, scale_), true);
    XSetWMNormalHints(s_.display, s_.window, &size);
  }

  // The desktop's scale is now `scale`: the size hints and icons of that scale, a request for
  // the client area of 493s x 390s where the window is, and the whole client drawn again at the
  // new scale at once, at the window's present size (its new size follows in a ConfigureNotify,
  // if the window manager grants it). The game's state and its frame's content stay.
  void rescale(int scale) {
    if (scale == scale_ || s_.windowGone) return;
    scale_ = scale;
    const WindowConfig window = scaled(config_, scale_);
    XSizeHints size = sizeHints(window, sizeFixed_);
    XSetWMNormalHints(s_.display, s_.window, &size);
    setIcons(s_.display, s_.window, atoms_, config_, scale_);
    XResizeWindow(s_.display, s_.window, static_cast<unsigned>(window.width),
                  static_cast<unsigned>(window.height));
    if (const XImage* image = s_.frame.image; image != nullptr)
      host_.onResize(platform::gamePixels(image->width, scale_),
                     platform::gamePixels(image->height, scale_));
  }

  // Where the window manager put the client area, looked at once, in its settled state: when
  // it has framed the window, configured it in the frame and, if it sets them, told the frame's
  // extents (kwin frames the window at (0, 0) first and tells the extents and moves the frame
  // where asked only after it has mapped it; a place read before that is a passing one). A
  // manager that honours StaticGravity has put the client area at the asked place. One that
  // put its frame's corner there instead (i3) gets one request for the asked place, which it
  // takes as the client area's. Any other place is the manager's own choice and is left alone;
  // so is the window once the player has pressed a key.
  void checkPlace() {
    if (placeSettled_ || !framed_ || !configuredInFrame_ || (extentsToCome_ && !extentsKnown_))
      return;
    placeSettled_ = true;
    Display* d = s_.display;
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, s_.window, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return;
    if (x == place_.x && y == place_.y) return;
    const auto atFrameOffset = [&](int left, int top) {
      return (left != 0 || top != 0) && x == place_.x + left && y == place_.y + top;
    };
    const std::vector<long> extents =
        longsOf(d, s_.window, atoms_[kNetFrameExtents], XA_CARDINAL, 4);
    bool frameAtPlace = extents.size() == 4 &&
                        atFrameOffset(static_cast<int>(extents[0]), static_cast<int>(extents[2]));
    if (!frameAtPlace) {
      const auto [left, top] = offsetInFrame();
      frameAtPlace = atFrameOffset(left, top);
    }
    if (frameAtPlace) XMoveWindow(d, s_.window, place_.x, place_.y);
  }

  // The client area's offset from the corner of its outermost frame (the ancestor that is a
  // child of the root), for a manager that does not set _NET_FRAME_EXTENTS.
  std::pair<int, int> offsetInFrame() const {
    Display* d = s_.display;
    Window window = s_.window;
    for (int depth = 0; depth < 8; ++depth) {
      Window root = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d, window, &root, &parent, &children, &count)) break;
      if (children != nullptr) XFree(children);
      if (parent == root || parent == 0) break;
      window = parent;
    }
    if (window == s_.window) return {0, 0};
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(d, s_.window, window, 0, 0, &x, &y, &child);
    return {x, y};
  }

  // True when no window manager runs on the window's screen: none owns the WM_Sn selection
  // (ICCCM 2.0), and the window was mapped without being framed.
  bool noWindowManager() const {
    return XGetSelectionOwner(s_.display, atoms_[kWmSelection]) == None;
  }

  // A manager that resizes a window whose size hints fix its size (weston's X window manager
  // lets the border be dragged whatever the hints say) gets the fixed size asked for again, once
  // for each size it gives, so that the window is back at its size when the drag ends; a
  // maximized or full-screen window keeps the size the manager gave it. Once per size: a manager
  // that insists on its own size is asked once and then left alone.
  void keepFixedSize(int width, int height) {
    if (!sizeFixed_ || !framed_) return;
    const WindowConfig window = scaled(config_, scale_);
    const bool fixed = width == window.width && height == window.height;
    if (fixed || (width == refusedWidth_ && height == refusedHeight_)) {
      if (fixed) refusedWidth_ = refusedHeight_ = 0;
      return;
    }
    const std::vector<long> state =
        longsOf(s_.display, s_.window, atoms_[kNetWmState], XA_ATOM, 16);
    if (holds(state, atoms_[kNetWmStateMaximizedVert]) ||
        holds(state, atoms_[kNetWmStateMaximizedHorz]) ||
        holds(state, atoms_[kNetWmStateFullscreen]))
      return;
    refusedWidth_ = width;
    refusedHeight_ = height;
    XResizeWindow(s_.display, s_.window, static_cast<unsigned>(window.width),
                  static_cast<unsigned>(window.height));
  }

  // The image follows the window's size (device pixels) both ways, and the frame follows it in
  // game pixels: a window enlarged to many times the screen and restored gives that memory back.
  void resize(int width, int height) {
    const Framebuffer& frame = host_.frame();
    const int frameWidth = platform::gamePixels(width, scale_);
    const int frameHeight = platform::gamePixels(height, scale_);
    const XImage* image = s_.frame.image;
    const bool imageFits = image != nullptr && width == image->width && height == image->height;
    if (imageFits && frameWidth == frame.width() && frameHeight == frame.height()) return;
    if (!imageFits) {
      const bool shared = s_.frame.shared;
      s_.releaseImage();
      if (!createImage(s_, visual_, shared, width, height)) {
        std::fputs("zozu-velko: out of memory for the window's image\n", stderr);
        exitCode_ = 1;
        return;
      }
    }
    host_.onResize(frameWidth, frameHeight);  // the whole frame is now a changed area
  }

  // Writes the blocks of the frame's changed areas into the image; returns the image areas
  // written.
  std::vector<Rect> convert(const std::vector<Rect>& areas) {
    std::vector<Rect> written;
    FrameImage& f = s_.frame;
    if (areas.empty() || f.image == nullptr) return written;  // no image at the window's new size
    // The server may still be reading the shared pixels of the last put: make sure it is done.
    if (f.shared && f.lastPut != 0 && XLastKnownRequestProcessed(s_.display) < f.lastPut)
      XSync(s_.display, False);
    for (const Rect& area : areas) {
      const Rect r = converter_.toPixels(
          host_.frame(), area, scale_, reinterpret_cast<std::uint8_t*>(f.image->data),
          static_cast<std::size_t>(f.image->bytes_per_line), f.image->width, f.image->height);
      if (!r.empty()) written.push_back(r);
    }
    return written;
  }

  // Sends areas of the image (device pixels, already current) to the window.
  void send(const std::vector<Rect>& areas) {
    if (s_.windowGone || s_.frame.image == nullptr) return;
    FrameImage& f = s_.frame;
    const Rect bounds{0, 0, f.image->width, f.image->height};
    for (const Rect& area : areas) {
      const Rect r = intersect(area, bounds);
      if (r.empty()) continue;
      framePresented_ = true;
      const int x = static_cast<int>(r.x);
      const int y = static_cast<int>(r.y);
      const auto w = static_cast<unsigned>(r.w);
      const auto h = static_cast<unsigned>(r.h);
      if (f.shared) {
        f.lastPut = NextRequest(s_.display);
        XShmPutImage(s_.display, s_.window, s_.gc, f.image, x, y, x, y, w, h, False);
      } else {
        XPutImage(s_.display, s_.window, s_.gc, f.image, x, y, x, y, w, h);
      }
    }
  }

  // Sends the requests made so far. While libxcb writes it also reads what the server has sent
  // meanwhile, into a queue of its own, where the loop's poll() cannot see it: the loop would
  // wait for the next tick with an Expose (the first frame) or a key press unhandled. XFlush
  // sends, then moves such events into Xlib's queue (XQLength). XEventsQueued(QueuedAfterFlush)
  // would not do: with events in Xlib's queue already it returns at once, sending nothing (a
  // large request, such as the icons of a new scale, is sent part way and reads an event
  // meanwhile; the resize after it stayed unsent while the game rested).
  void flush() {
    XFlush(s_.display);
    flushedUpTo_ = NextRequest(s_.display);
  }

  X11State& s_;
  const desktop::CloseSignals& signals_;
  Host& host_;
  const VisualChoice& visual_;
  const Atom* atoms_;
  const WindowConfig& config_;  // in game pixels
  ScaleSources& scaleSources_;
  int scale_;                 // device pixels per game pixel
  const WindowConfig place_;  // where the client area was asked for, at the start's scale
  PixelConverter converter_;
  unsigned long flushedUpTo_ = 0;  // the next request's number at the last flush
  bool sizeFixed_;                 // the size hints fix the size (max = min)
  int refusedWidth_ = 0;  // the last size the manager gave that keepFixedSize asked back from
  int refusedHeight_ = 0;
  bool framed_ = false;                          // reparented into a window manager's frame
  bool mapped_ = false;                          // the window is mapped (MapNotify, UnmapNotify)
  bool configuredInFrame_ = false;               // and configured there since
  bool placeSettled_ = false;                    // where the client area is stays as it is
  bool extentsToCome_;                           // the manager sets _NET_FRAME_EXTENTS
  bool extentsKnown_ = false;                    // and has set them
  std::unique_ptr<desktop::Keyboard> keyboard_;  // made by setUpKeyboard
  std::int32_t keyboardDevice_ = -1;
  int xkbEventBase_ = -1;
  bool keyboardTried_ = false;
  bool keymapStale_ = false;
  bool framePresented_ = false;
  int exitCode_ = -1;
};

}  // namespace

int runWindow(const WindowConfig& config, Host& host) {
  X11State s;
  int failure = 0;
  s.display = openDisplay(failure);
  if (s.display == nullptr) return failure;
  XSetIOErrorHandler(onConnectionLost);
  XSetErrorHandler(onRequestFailed);
  // A write to a dead connection then fails with EPIPE, which Xlib reports as a lost
  // connection, instead of killing the process.
  signal(SIGPIPE, SIG_IGN);

  // SIGINT, SIGTERM and SIGHUP close the window: read from a descriptor in the poll set.
  const desktop::CloseSignals signals;
  if (!signals.valid()) {
    std::perror("zozu-velko: signalfd");
    return 1;
  }

  Display* d = s.display;
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  // Every atom in one request, the selections' names made for the window's screen.
  Atom atoms[kAtomCount];
  char wmSelection[32];
  std::snprintf(wmSelection, sizeof wmSelection, "WM_S%d", screen);
  char xsettingsSelection[32];
  std::snprintf(xsettingsSelection, sizeof xsettingsSelection, "_XSETTINGS_S%d", screen);
  const char* atomNames[kAtomCount];
  std::copy(std::begin(kAtomNames), std::end(kAtomNames), atomNames);
  atomNames[kWmSelection] = wmSelection;
  atomNames[kXsettingsSelection] = xsettingsSelection;
  XInternAtoms(d, const_cast<char**>(atomNames), kAtomCount, False, atoms);

  // The scale, before anything is sized by it.
  ScaleSources scaleSources(d, atoms);
  const int scale = scaleSources.scale();
  const WindowConfig window = scaled(config, scale);

  const VisualChoice visual = chooseVisual(d);
  if (visual.visual == nullptr) {
    std::fprintf(stderr,
                 "zozu-velko: the X display %s offers no TrueColor visual of 16, 24 or 30 bits\n",
                 DisplayString(d));
    return 1;
  }
  if (!createImage(s, visual, XShmQueryExtension(d) == True, window.width, window.height)) {
    std::fputs("zozu-velko: out of memory for the window's image\n", stderr);
    return 1;
  }
  if (!supported(layoutOf(*s.frame.image, visual))) {
    std::fprintf(stderr, "zozu-velko: the X display %s has an unsupported pixel layout\n",
                 DisplayString(d));
    return 1;
  }

  XSetWindowAttributes attrs{};
  unsigned long mask = CWBackPixmap | CWBitGravity | CWEventMask | CWBorderPixel;
  attrs.background_pixmap = None;  // the first Expose paints the frame: no white flash before it
  attrs.bit_gravity = NorthWestGravity;
  attrs.border_pixel = 0;
  attrs.event_mask = KeyPressMask | ExposureMask | StructureNotifyMask;
  if (visual.visual != DefaultVisual(d, screen)) {
    s.colormap = XCreateColormap(d, root, visual.visual, AllocNone);
    attrs.colormap = s.colormap;
    mask |= CWColormap;
  }
  s.window = XCreateWindow(d, root, window.x, window.y, static_cast<unsigned>(window.width),
                           static_cast<unsigned>(window.height), 0, visual.depth, InputOutput,
                           visual.visual, mask, &attrs);
  // A window manager that lists each window's allowed actions shows whether it honours the
  // Motif hints' fixed border: the size may then stay open for maximizing. Any other (i3 and
  // other tiling managers among them, which float only a window of fixed size) gets a fixed
  // size at once.
  const std::vector<long> supported = longsOf(d, root, atoms[kNetSupported], XA_ATOM, 4096);
  const bool fixedSize = !holds(supported, atoms[kNetWmAllowedActions]);
  describeWindow(d, s.window, atoms, config, window, scale, fixedSize);
  // Only now the property changes: the window's own ones above need no event.
  XSelectInput(d, s.window, attrs.event_mask | PropertyChangeMask);
  XGCValues gcv{};
  gcv.graphics_exposures = False;
  s.gc = XCreateGC(d, s.window, GCGraphicsExposures, &gcv);
  XMapWindow(d, s.window);
  XFlush(d);

  // A manager that sets _NET_FRAME_EXTENTS has settled the window's place once it has set them.
  Loop loop(s, signals, host, visual, atoms, config, scaleSources, scale, fixedSize,
            holds(supported, atoms[kNetFrameExtents]));
  return loop.run();
}

}  // namespace zv::x11

// The X11 backend's connection (x11/display.h): opening the display and explaining a failure from
// what the server and libxcb said, the error handlers, the atom table, and the property helpers.
#include "x11/display.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace zv::x11 {
namespace {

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
// authorization protocol ...", "Invalid MIT-MAGIC-COOKIE-1 key"), without a program name or,
// sometimes, a line end. Caught in a pipe, the reason becomes part of the one line the game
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

// The atoms' names, in the order of AtomId; the selections' names are made for the screen.
constexpr std::array<const char*, kAtomCount> kAtomNames{"WM_PROTOCOLS",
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
                                                         "_NET_REQUEST_FRAME_EXTENTS",
                                                         "_NET_WM_STATE",
                                                         "_NET_WM_STATE_MAXIMIZED_VERT",
                                                         "_NET_WM_STATE_MAXIMIZED_HORZ",
                                                         "_NET_WM_STATE_FULLSCREEN",
                                                         "_NET_STARTUP_ID",
                                                         "_NET_STARTUP_INFO_BEGIN",
                                                         "_NET_STARTUP_INFO",
                                                         "_NET_WM_USER_TIME",
                                                         "_NET_WORKAREA",
                                                         "_NET_CURRENT_DESKTOP",
                                                         "WM_S0",
                                                         "_XSETTINGS_S0",
                                                         "_XSETTINGS_SETTINGS",
                                                         "MANAGER"};

}  // namespace

std::unique_ptr<Connection> Connection::open(int& failure) {
  Display* display = openDisplay(failure);
  if (display == nullptr) return nullptr;
  XSetIOErrorHandler(onConnectionLost);
  XSetErrorHandler(onRequestFailed);
  // A write to a dead connection then fails with EPIPE, which Xlib reports as a lost
  // connection, instead of killing the process.
  signal(SIGPIPE, SIG_IGN);
  return std::unique_ptr<Connection>(new Connection(display));
}

// Every atom in one request (one round trip), the selections' names made for the screen.
Connection::Connection(Display* display)
    : display_(display), screen_(DefaultScreen(display)), root_(RootWindow(display, screen_)) {
  char wmSelection[32];
  std::snprintf(wmSelection, sizeof wmSelection, "WM_S%d", screen_);
  char xsettingsSelection[32];
  std::snprintf(xsettingsSelection, sizeof xsettingsSelection, "_XSETTINGS_S%d", screen_);
  std::array<const char*, kAtomCount> names = kAtomNames;
  names[kWmSelection] = wmSelection;
  names[kXsettingsSelection] = xsettingsSelection;
  XInternAtoms(display_, const_cast<char**>(names.data()), kAtomCount, False, atoms_.data());
}

Connection::~Connection() {
  XCloseDisplay(display_);
}

void setProperty(Display* d, Window w, Atom name, Atom type, int format, const void* data,
                 std::size_t count) {
  XChangeProperty(d, w, name, type, format, PropModeReplace,
                  static_cast<const unsigned char*>(data), static_cast<int>(count));
}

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

}  // namespace zv::x11

// Win32/GDI backend: the game window written directly against user32 and gdi32, for Windows
// (and Wine). One window of a fixed single border that still offers maximize; the frame is
// shown from a device-independent bitmap with SetDIBitsToDevice.
//
// High DPI: the manifest declares per-monitor DPI awareness (v2, with the older forms as
// fallbacks), so Windows never stretches the window. Each game pixel is shown as an s x s
// block of device pixels, s = round(dpi / 96) with halves up (platform/scale.h): the client is
// 493s x 390s at (72s, 98s), from the primary monitor's DPI at start and the window's monitor
// after a move (WM_DPICHANGED). The blocks are written into a 32-bit DIB of device pixels and
// copied unscaled, which costs less than StretchDIBits of the game-pixel DIB (docs/high-dpi.md).
//
// LIMITATIONS: no keyboard layout or IME handling beyond what WM_CHAR delivers; a character
//   beyond 16 bits arrives as two UTF-16 units, each passed on as its own key (neither is a
//   command). Errors go to stderr, or to a message box where the process has no stderr
//   (started from Explorer). A DPI that is no multiple of 96 gets whole blocks: at 125 % the
//   window has the size of 100 %, at 150 % that of 200 %. Windows Vista to 8 have one DPI for
//   every monitor (s comes from it); Windows 8.1 keeps the title bar at the system DPI's size on
//   a monitor of another DPI (the client area is still made whole blocks). Wine 8 has one DPI
//   for every monitor and never sends WM_DPICHANGED.
// DEPENDENCIES: user32, gdi32 and kernel32 only (Windows XP or later, or Wine); the DPI entry
//   points of newer systems (user32, shcore) are looked up at run time. The C++ runtime is
//   linked statically.
#include "win32/win32_backend.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "draw/scaled_xrgb.h"
#include "platform/scale.h"

namespace zv::win32 {
namespace {

using platform::Host;
using platform::WindowConfig;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD kExStyle = 0;
constexpr UINT_PTR kTimerId = 1;
constexpr wchar_t kClassName[] = L"ZozuVelkoForm1";

Rgb fromColorRef(COLORREF c) {
  return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)};
}

DesktopColours desktopColours() {
  return DesktopColours{fromColorRef(GetSysColor(COLOR_WINDOW)),
                        fromColorRef(GetSysColor(COLOR_WINDOWTEXT))};
}

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The host's frame as GDI takes it at scale s: a top-down 32-bit DIB of device pixels (s times
// the frame each way), each game pixel an s x s block. Kept current by writing only the areas
// the host redrew; rebuilt whole when the frame's size or the scale changes.
class FrameDib {
 public:
  // Writes the areas (game pixels) into the DIB, or all of it when it is rebuilt; returns the
  // device pixels written, to be painted.
  std::vector<Rect> update(const Framebuffer& fb, const std::vector<Rect>& areas, int scale) {
    std::vector<Rect> written;
    if (fb.width() * scale != width_ || fb.height() * scale != height_ || scale != scale_) {
      scale_ = scale;
      width_ = fb.width() * scale;
      height_ = fb.height() * scale;
      bits_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);
      written.push_back(writeScaledXrgb(fb, fb.bounds(), scale_, image()));
      return written;
    }
    for (const Rect& a : areas)
      if (const Rect d = writeScaledXrgb(fb, a, scale_, image()); !d.empty()) written.push_back(d);
    return written;
  }

  // Copies the part of the DIB under `r` (client coordinates) to the device context.
  void paint(HDC dc, const RECT& r) const {
    const LONG x0 = std::max<LONG>(r.left, 0);
    const LONG y0 = std::max<LONG>(r.top, 0);
    const LONG x1 = std::min<LONG>(r.right, width_);
    const LONG y1 = std::min<LONG>(r.bottom, height_);
    if (x1 <= x0 || y1 <= y0) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down: row 0 is the top row
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Even for a top-down DIB, SetDIBitsToDevice counts the source y from the bottom of the
    // bitmap: the rows y0..y1 from the top start at height - y1 from the bottom.
    SetDIBitsToDevice(dc, x0, y0, static_cast<DWORD>(x1 - x0), static_cast<DWORD>(y1 - y0), x0,
                      height_ - y1, 0, static_cast<UINT>(height_), bits_.data(), &info,
                      DIB_RGB_COLORS);
  }

 private:
  XrgbImage image() {
    return XrgbImage{bits_.data(), width_, height_, static_cast<std::size_t>(width_) * 4};
  }

  int scale_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> bits_;
};

// The DPI entry points of newer systems, looked up at run time so that the exe imports only
// what every Windows has: user32's (Windows 10 1607 and later) and shcore's GetDpiForMonitor
// (Windows 8.1 and later). Owns the shcore module it loaded.
class DpiFunctions {
 public:
  DpiFunctions() {
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      adjustWindowRectExForDpi_ =
          lookUp<AdjustWindowRectExForDpiFn>(user32, "AdjustWindowRectExForDpi");
      getDpiForWindow_ = lookUp<GetDpiForWindowFn>(user32, "GetDpiForWindow");
      getSystemMetricsForDpi_ = lookUp<GetSystemMetricsForDpiFn>(user32, "GetSystemMetricsForDpi");
      enableNonClientDpiScaling_ =
          lookUp<EnableNonClientDpiScalingFn>(user32, "EnableNonClientDpiScaling");
    }
    shcore_ = LoadLibraryW(L"shcore.dll");
    if (shcore_ != nullptr)
      getDpiForMonitor_ = lookUp<GetDpiForMonitorFn>(shcore_, "GetDpiForMonitor");
  }
  ~DpiFunctions() {
    if (shcore_ != nullptr) FreeLibrary(shcore_);
  }
  DpiFunctions(const DpiFunctions&) = delete;
  DpiFunctions& operator=(const DpiFunctions&) = delete;

  // The primary monitor's DPI: its effective DPI where the system tells it, else the screen's
  // (the system DPI, which is the primary monitor's at sign-in).
  UINT primaryMonitorDpi() const {
    if (getDpiForMonitor_ != nullptr) {
      const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
      UINT x = 0;
      UINT y = 0;
      if (getDpiForMonitor_(primary, 0 /* MDT_EFFECTIVE_DPI */, &x, &y) == S_OK && y > 0) return y;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : platform::kBaseDpi;
  }

  // The DPI of the monitor the window is on, or 0 where the system cannot tell.
  UINT windowDpi(HWND hwnd) const {
    return getDpiForWindow_ != nullptr ? getDpiForWindow_(hwnd) : 0;
  }

  // The outer rectangle of a window of this style whose client area is `client`, at `dpi`.
  RECT outerRect(RECT client, UINT dpi) const {
    if (adjustWindowRectExForDpi_ == nullptr ||
        !adjustWindowRectExForDpi_(&client, kStyle, FALSE, kExStyle, dpi))
      AdjustWindowRectEx(&client, kStyle, FALSE, kExStyle);
    return client;
  }

  // SM_CXICON or SM_CXSMICON at `dpi` (32 and 16 at 96 DPI).
  int iconSize(int metric, UINT dpi) const {
    if (getSystemMetricsForDpi_ != nullptr) return getSystemMetricsForDpi_(metric, dpi);
    return MulDiv(metric == SM_CXICON ? 32 : 16, static_cast<int>(dpi), platform::kBaseDpi);
  }

  // Windows 10 1607 scales the title bar of a per-monitor (v1) window only when asked during
  // WM_NCCREATE; per-monitor v2 does it by itself.
  void scaleNonClientArea(HWND hwnd) const {
    if (enableNonClientDpiScaling_ != nullptr) enableNonClientDpiScaling_(hwnd);
  }

 private:
  using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
  using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

  template <typename Fn>
  static Fn lookUp(HMODULE module, const char* name) {
    // Through void (*)(), which a function pointer may be cast from and to without a warning.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  }

  HMODULE shcore_ = nullptr;
  AdjustWindowRectExForDpiFn adjustWindowRectExForDpi_ = nullptr;
  GetDpiForWindowFn getDpiForWindow_ = nullptr;
  GetSystemMetricsForDpiFn getSystemMetricsForDpi_ = nullptr;
  EnableNonClientDpiScalingFn enableNonClientDpiScaling_ = nullptr;
  GetDpiForMonitorFn getDpiForMonitor_ = nullptr;
};

HICON loadIcon(HINSTANCE instance, int size) {
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size, size, 0));
}

// The title bar's and the taskbar's icons of the window, drawn for its monitor's DPI from the
// exe's icon resource (which holds the sizes of 100 % to 200 %). Owns the icons it loaded.
class WindowIcons {
 public:
  WindowIcons() = default;
  ~WindowIcons() { release(); }
  WindowIcons(const WindowIcons&) = delete;
  WindowIcons& operator=(const WindowIcons&) = delete;

  void setFor(HWND hwnd, const DpiFunctions& dpi, UINT windowDpi) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HICON big = loadIcon(instance, dpi.iconSize(SM_CXICON, windowDpi));
    HICON small = loadIcon(instance, dpi.iconSize(SM_CXSMICON, windowDpi));
    if (big == nullptr || small == nullptr) {  // no resource: keep the class's icons
      if (big != nullptr) DestroyIcon(big);
      if (small != nullptr) DestroyIcon(small);
      return;
    }
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    release();
    big_ = big;
    small_ = small;
  }

 private:
  void release() {
    if (big_ != nullptr) DestroyIcon(big_);
    if (small_ != nullptr) DestroyIcon(small_);
    big_ = small_ = nullptr;
  }
  HICON big_ = nullptr;
  HICON small_ = nullptr;
};

// What the window procedure works on; reached through the window's GWLP_USERDATA.
struct WindowState {
  Host& host;
  const DpiFunctions& dpi;
  int scale;  // device pixels per game pixel, from the DPI of the window's monitor
  FrameDib dib;
  WindowIcons icons;
};

// The client rectangle of the frame's size at `scale` with its top-left corner at (x, y).
RECT clientRect(const Framebuffer& fb, int scale, int x, int y) {
  return RECT{x, y, x + fb.width() * scale, y + fb.height() * scale};
}

// After every handler: copy what it redrew into the DIB, invalidate exactly those areas (in
// device pixels) and paint them now, so the result shows before the next message (and the next
// tick) is handled.
void present(HWND hwnd, WindowState& s) {
  const std::vector<Rect> areas = s.host.takeChangedAreas();
  if (areas.empty()) return;
  for (const Rect& d : s.dib.update(s.host.frame(), areas, s.scale)) {
    const RECT r{static_cast<LONG>(d.x), static_cast<LONG>(d.y), static_cast<LONG>(d.right()),
                 static_cast<LONG>(d.bottom())};
    InvalidateRect(hwnd, &r, FALSE);
  }
  UpdateWindow(hwnd);
}

// Makes the client area exactly `width` x `height` where it came out otherwise from an outer
// rectangle computed for the DPI: a title bar kept at another DPI (Windows 10 1607 in
// per-monitor v1 mode, or Wine, whose non-client metrics follow the one system DPI) would
// otherwise cut the frame or add a strip to it. Keeps the window's top-left corner.
void fitClient(HWND hwnd, int width, int height) {
  RECT client{};
  RECT window{};
  if (!GetClientRect(hwnd, &client) || !GetWindowRect(hwnd, &window)) return;
  if (client.right == width && client.bottom == height) return;
  SetWindowPos(hwnd, nullptr, 0, 0, window.right - window.left + width - client.right,
               window.bottom - window.top + height - client.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window is now on a monitor of `dpi` (or the system's DPI changed): the new scale, the
// window resized to the frame's size at it with its outer top-left corner at `place`, the whole
// client drawn again at the new scale. The game's state and its frame in game pixels stay.
void applyDpi(HWND hwnd, WindowState& s, UINT dpi, POINT place) {
  s.scale = platform::scaleForDpi(dpi);
  const RECT client = clientRect(s.host.frame(), s.scale, 0, 0);
  const RECT outer = s.dpi.outerRect(client, dpi);
  // The WM_SIZE this sends finds the frame's size unchanged, in game pixels.
  SetWindowPos(hwnd, nullptr, place.x, place.y, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  fitClient(hwnd, client.right, client.bottom);
  s.dib.update(s.host.frame(), {}, s.scale);
  InvalidateRect(hwnd, nullptr, FALSE);
  s.icons.setFor(hwnd, s.dpi, dpi);
  UpdateWindow(hwnd);
}

// Every message the game reacts to is translated here into a Host call.
LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
    auto* state = static_cast<WindowState*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    state->dpi.scaleNonClientArea(hwnd);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  auto* s = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (s == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_CHAR:
      // One UTF-16 unit per message; every auto-repeat comes as its own WM_CHAR.
      s->host.onCharacter(static_cast<std::uint16_t>(wp));
      present(hwnd, *s);
      return 0;
    case WM_TIMER:
      // The system makes WM_TIMER only when the queue is otherwise empty and keeps at most one
      // pending, so a late tick runs once and missed ones are not owed.
      if (wp == kTimerId) {
        s->host.onTick();
        present(hwnd, *s);
      }
      return 0;
    case WM_SIZE:
      // Minimized, the client area is 0 x 0: the frame keeps its size and the ticks go on. The
      // frame covers the client in whole blocks; a part block at the right or bottom is cut.
      if (wp != SIZE_MINIMIZED) {
        const int w = platform::gamePixels(LOWORD(lp), s->scale);
        const int h = platform::gamePixels(HIWORD(lp), s->scale);
        const Framebuffer& fb = s->host.frame();
        if (w > 0 && h > 0 && (w != fb.width() || h != fb.height())) {
          s->host.onResize(w, h);
          present(hwnd, *s);
        }
      }
      return 0;
    case WM_GETDPISCALEDSIZE: {
      // Before WM_DPICHANGED (per-monitor v2): the size the window wants at the new DPI, so
      // that the system suggests whole blocks rather than the old size times the DPI's ratio.
      const auto dpi = static_cast<UINT>(wp);
      const RECT outer =
          s->dpi.outerRect(clientRect(s->host.frame(), platform::scaleForDpi(dpi), 0, 0), dpi);
      auto* size = reinterpret_cast<SIZE*>(lp);
      size->cx = outer.right - outer.left;
      size->cy = outer.bottom - outer.top;
      return TRUE;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor of another DPI. The suggested rectangle's place keeps the window on
      // that monitor; its size is the one answered above, which applyDpi() computes itself, so
      // that a system without WM_GETDPISCALEDSIZE (per-monitor v1) cannot cut the frame.
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      applyDpi(hwnd, *s, HIWORD(wp), POINT{suggested->left, suggested->top});
      return 0;
    }
    case WM_SYSCOLORCHANGE:
      s->host.onDesktopColours(desktopColours());
      present(hwnd, *s);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      s->dib.paint(dc, ps.rcPaint);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;     // WM_PAINT covers every pixel from the frame; erasing first would flicker
    case WM_CLOSE:  // close button, Close on the window menu, Alt+F4, a window manager's close
      DestroyWindow(hwnd);
      return 0;
    case WM_ENDSESSION:
      if (wp != FALSE) DestroyWindow(hwnd);  // logging off: nothing to save, end now
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kTimerId);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// Builds an icon from the config's 0xAARRGGBB pixels (a 32-bit DIB with alpha).
HICON iconFromPixels(const WindowConfig& config) {
  const int n = config.iconSize;
  if (n <= 0 || config.icon.size() != static_cast<std::size_t>(n) * n) return nullptr;
  BITMAPV5HEADER h{};
  h.bV5Size = sizeof(h);
  h.bV5Width = n;
  h.bV5Height = -n;
  h.bV5Planes = 1;
  h.bV5BitCount = 32;
  h.bV5Compression = BI_BITFIELDS;
  h.bV5RedMask = 0x00FF0000;
  h.bV5GreenMask = 0x0000FF00;
  h.bV5BlueMask = 0x000000FF;
  h.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&h), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  std::copy(config.icon.begin(), config.icon.end(), static_cast<std::uint32_t*>(bits));
  HBITMAP mask = CreateBitmap(n, n, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

}  // namespace

void reportError(const std::string& message) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE && GetFileType(err) != FILE_TYPE_UNKNOWN) {
    std::fprintf(stderr, "zozu-velko: %s\n", message.c_str());
    std::fflush(stderr);
    return;
  }
  const std::wstring text = widen(message);
  MessageBoxW(nullptr, text.c_str(), L"zozu-velko", MB_OK | MB_ICONERROR);
}

bool showAnswer(const std::string& text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
  }
  const std::wstring wide = widen(text);
  MessageBoxW(nullptr, wide.c_str(), L"zozu-velko", MB_OK | MB_ICONINFORMATION);
  return true;
}

int runWindow(const WindowConfig& config, Host& host) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const DpiFunctions dpi;
  // The start's scale comes from the primary monitor, where the window opens.
  const UINT startDpi = dpi.primaryMonitorDpi();
  HICON bigIcon = loadIcon(instance, dpi.iconSize(SM_CXICON, startDpi));
  HICON smallIcon = loadIcon(instance, dpi.iconSize(SM_CXSMICON, startDpi));
  HICON drawn = bigIcon == nullptr ? iconFromPixels(config) : nullptr;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hIcon = bigIcon != nullptr ? bigIcon : drawn;
  wc.hIconSm = smallIcon != nullptr ? smallIcon : drawn;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = kClassName;
  if (RegisterClassExW(&wc) == 0) {
    reportError("cannot register the window class (error " + std::to_string(GetLastError()) + ")");
    return 1;
  }

  host.onDesktopColours(desktopColours());
  WindowState state{host, dpi, platform::scaleForDpi(startDpi), {}, {}};
  state.dib.update(host.frame(), host.takeChangedAreas(), state.scale);
  // The window's outer rectangle that puts a client area of s times the configured size at s
  // times the configured place, with this style's title bar and border at that DPI.
  const int s0 = state.scale;
  const RECT client{config.x * s0, config.y * s0, (config.x + config.width) * s0,
                    (config.y + config.height) * s0};
  const RECT outer = dpi.outerRect(client, startDpi);
  const std::wstring caption = widen(config.caption);
  HWND hwnd = CreateWindowExW(kExStyle, kClassName, caption.c_str(), kStyle, outer.left, outer.top,
                              outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                              instance, &state);
  if (hwnd == nullptr) {
    reportError("cannot create the window (error " + std::to_string(GetLastError()) + ")");
    return 1;
  }
  // A window opened on a monitor of another DPI than the primary's takes that monitor's.
  if (const UINT onMonitor = dpi.windowDpi(hwnd); onMonitor != 0 && onMonitor != startDpi)
    applyDpi(hwnd, state, onMonitor, POINT{outer.left, outer.top});
  else
    fitClient(hwnd, config.width * s0, config.height * s0);
  if (SetTimer(hwnd, kTimerId, static_cast<UINT>(config.tickIntervalMs), nullptr) == 0) {
    // Without its tick the game would show a window whose logic never moves.
    reportError("cannot start the " + std::to_string(config.tickIntervalMs) + " ms timer (error " +
                std::to_string(GetLastError()) + ")");
    DestroyWindow(hwnd);
    return 1;
  }
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd);
  UpdateWindow(hwnd);

  MSG msg;
  int rc = 0;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) break;  // WM_QUIT, posted when the window is destroyed
    if (got == -1) {
      rc = 1;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (drawn != nullptr) DestroyIcon(drawn);
  return rc;
}

}  // namespace zv::win32

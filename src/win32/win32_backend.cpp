// Win32/GDI backend: the game window written directly against user32 and gdi32, for Windows
// (and Wine). One window of a fixed single border that still offers maximize; the frame is
// shown from a device-independent bitmap with SetDIBitsToDevice.
//
// LIMITATIONS: not DPI aware: at a display scale above 100 % Windows stretches the 493 x 390
//   client area (the game's pixels stay exact, the screen's do not). No keyboard layout or IME
//   handling beyond what WM_CHAR delivers; a character beyond 16 bits arrives as two UTF-16
//   units, each passed on as its own key (neither is a command). Errors go to stderr, or to a
//   message box where the process has no stderr (started from Explorer).
// DEPENDENCIES: user32, gdi32 and kernel32 only (Windows XP or later, or Wine); the C++ runtime
//   is linked statically.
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

// The host's frame as GDI takes it: a top-down 24-bit DIB, BGR, rows padded to 4 bytes. Kept
// current by copying only the areas the host redrew.
class FrameDib {
 public:
  void update(const Framebuffer& fb, const std::vector<Rect>& areas) {
    if (fb.width() != width_ || fb.height() != height_) {
      width_ = fb.width();
      height_ = fb.height();
      stride_ = (width_ * 3 + 3) / 4 * 4;
      bits_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_), 0);
      copy(fb, fb.bounds());
      return;
    }
    for (const Rect& a : areas) copy(fb, intersect(a, fb.bounds()));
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
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Even for a top-down DIB, SetDIBitsToDevice counts the source y from the bottom of the
    // bitmap: the rows y0..y1 from the top start at height - y1 from the bottom.
    SetDIBitsToDevice(dc, x0, y0, static_cast<DWORD>(x1 - x0), static_cast<DWORD>(y1 - y0), x0,
                      height_ - y1, 0, static_cast<UINT>(height_), bits_.data(), &info,
                      DIB_RGB_COLORS);
  }

 private:
  void copy(const Framebuffer& fb, const Rect& r) {
    if (r.empty()) return;
    for (std::int64_t y = r.y; y < r.bottom(); ++y) {
      const Rgb* src = fb.row(static_cast<int>(y)) + r.x;
      std::uint8_t* dst = bits_.data() + static_cast<std::size_t>(y) * stride_ + r.x * 3;
      for (std::int64_t x = 0; x < r.w; ++x, ++src, dst += 3) {
        dst[0] = src->b;
        dst[1] = src->g;
        dst[2] = src->r;
      }
    }
  }

  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  std::vector<std::uint8_t> bits_;
};

// What the window procedure works on; reached through the window's GWLP_USERDATA.
struct WindowState {
  Host& host;
  FrameDib dib;
};

// After every handler: copy what it redrew into the DIB, invalidate exactly those areas and
// paint them now, so the result shows before the next message (and the next tick) is handled.
void present(HWND hwnd, WindowState& s) {
  const std::vector<Rect> areas = s.host.takeChangedAreas();
  if (areas.empty()) return;
  s.dib.update(s.host.frame(), areas);
  for (const Rect& a : areas) {
    const RECT r{static_cast<LONG>(a.x), static_cast<LONG>(a.y), static_cast<LONG>(a.right()),
                 static_cast<LONG>(a.bottom())};
    InvalidateRect(hwnd, &r, FALSE);
  }
  UpdateWindow(hwnd);
}

// Every message the game reacts to is translated here into a Host call.
LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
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
      // Minimized, the client area is 0 x 0: the frame keeps its size and the ticks go on.
      if (wp != SIZE_MINIMIZED) {
        const int w = LOWORD(lp);
        const int h = HIWORD(lp);
        const Framebuffer& fb = s->host.frame();
        if (w > 0 && h > 0 && (w != fb.width() || h != fb.height())) {
          s->host.onResize(w, h);
          present(hwnd, *s);
        }
      }
      return 0;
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

HICON loadIcon(HINSTANCE instance, int size) {
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size, size, 0));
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

int runWindow(const WindowConfig& config, Host& host) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HICON bigIcon = loadIcon(instance, GetSystemMetrics(SM_CXICON));
  HICON smallIcon = loadIcon(instance, GetSystemMetrics(SM_CXSMICON));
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

  // The window's outer rectangle that puts a client area of exactly the given size at the
  // given screen position, with this style's title bar and border.
  RECT outer{config.x, config.y, config.x + config.width, config.y + config.height};
  AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);

  host.onDesktopColours(desktopColours());
  WindowState state{host, {}};
  state.dib.update(host.frame(), host.takeChangedAreas());
  const std::wstring caption = widen(config.caption);
  HWND hwnd = CreateWindowExW(kExStyle, kClassName, caption.c_str(), kStyle, outer.left, outer.top,
                              outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                              instance, &state);
  if (hwnd == nullptr) {
    reportError("cannot create the window (error " + std::to_string(GetLastError()) + ")");
    return 1;
  }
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

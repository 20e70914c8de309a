// Benchmark of the two ways the Windows backend could present the frame at a whole scale s,
// run under Wine (or Windows) by bench/high_dpi_cost.py:
//   blocks   the game's own s x s blocks in a 32-bit DIB of device pixels (writeScaledXrgb),
//            then SetDIBitsToDevice of the changed device rectangle, unscaled;
//   stretch  the frame's pixels in a 24-bit DIB of game pixels, then StretchDIBits of the
//            changed area, s times larger, with the stretch mode COLORONCOLOR.
// Each presents, into a window's DC, either the whole frame (at start, after a DPI change) or a
// walking tick's two changed areas (the character's old and new place), again and again, and
// prints the wall time and the process's CPU time per present, one line each:
//   SCALE METHOD AREA WALL_US CPU_US
//
//   wine_present.exe [PRESENTS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "draw/scaled_xrgb.h"

namespace {

using zv::Framebuffer;
using zv::Rect;

constexpr int kWidth = 493;
constexpr int kHeight = 390;
constexpr int kMaxScale = 3;

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

double cpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ticks = [](FILETIME t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) * 100e-9;
}

BITMAPINFO dibInfo(int width, int height, int bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bits);
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The blocks way: the backend's own.
struct Blocks {
  int s;
  std::vector<std::uint8_t> bits = std::vector<std::uint8_t>(
      static_cast<std::size_t>(kWidth * s) * static_cast<std::size_t>(kHeight * s) * 4);

  void present(HDC dc, const Framebuffer& fb, const Rect& area) {
    const int w = kWidth * s;
    const int h = kHeight * s;
    const Rect d = zv::writeScaledXrgb(
        fb, area, s, zv::XrgbImage{bits.data(), w, h, static_cast<std::size_t>(w) * 4});
    const BITMAPINFO info = dibInfo(w, h, 32);
    SetDIBitsToDevice(dc, static_cast<int>(d.x), static_cast<int>(d.y), static_cast<DWORD>(d.w),
                      static_cast<DWORD>(d.h), static_cast<int>(d.x),
                      static_cast<int>(h - d.bottom()), 0, static_cast<UINT>(h), bits.data(), &info,
                      DIB_RGB_COLORS);
  }
};

// The stretch way: the backend as it was at s = 1, with StretchDIBits for the blocks.
struct Stretch {
  int s;
  int stride = (kWidth * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> bits =
      std::vector<std::uint8_t>(static_cast<std::size_t>(stride) * kHeight);

  void present(HDC dc, const Framebuffer& fb, const Rect& area) {
    const Rect r = zv::intersect(area, fb.bounds());
    for (auto y = r.y; y < r.bottom(); ++y) {
      const zv::Rgb* src = fb.row(static_cast<int>(y)) + r.x;
      std::uint8_t* dst = bits.data() + y * stride + r.x * 3;
      for (auto x = r.x; x < r.right(); ++x, ++src, dst += 3) {
        dst[0] = src->b;
        dst[1] = src->g;
        dst[2] = src->r;
      }
    }
    const BITMAPINFO info = dibInfo(kWidth, kHeight, 24);
    SetStretchBltMode(dc, COLORONCOLOR);
    // As SetDIBitsToDevice, StretchDIBits counts a top-down DIB's source y from its bottom.
    StretchDIBits(dc, static_cast<int>(r.x) * s, static_cast<int>(r.y) * s,
                  static_cast<int>(r.w) * s, static_cast<int>(r.h) * s, static_cast<int>(r.x),
                  static_cast<int>(kHeight - r.bottom()), static_cast<int>(r.w),
                  static_cast<int>(r.h), bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
};

void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

template <typename Method>
void measure(HWND hwnd, const Framebuffer& fb, Method method, const char* name, int presents) {
  const struct {
    const char* name;
    std::vector<Rect> areas;
    int presents;
  } cases[] = {
      {"frame", {fb.bounds()}, std::max(1, presents / 20)},
      {"tick", {Rect{64, 188, 27, 41}, Rect{69, 188, 27, 41}}, presents},
  };
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  for (const auto& c : cases) {
    for (int warm = 0; warm < 3; ++warm) {
      HDC dc = GetDC(hwnd);
      for (const Rect& a : c.areas) method.present(dc, fb, a);
      ReleaseDC(hwnd, dc);
    }
    GdiFlush();
    pump();
    LARGE_INTEGER t0;
    LARGE_INTEGER t1;
    QueryPerformanceCounter(&t0);
    const double cpu0 = cpuSeconds();
    for (int i = 0; i < c.presents; ++i) {
      HDC dc = GetDC(hwnd);
      for (const Rect& a : c.areas) method.present(dc, fb, a);
      ReleaseDC(hwnd, dc);
      GdiFlush();
    }
    QueryPerformanceCounter(&t1);
    const double cpu = cpuSeconds() - cpu0;
    const double wall = static_cast<double>(t1.QuadPart - t0.QuadPart) / frequency.QuadPart;
    std::printf("%d %s %s %.1f %.1f\n", method.s, name, c.name, 1e6 * wall / c.presents,
                1e6 * cpu / c.presents);
    std::fflush(stdout);
    pump();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int presents = argc > 1 ? std::max(20, std::atoi(argv[1])) : 2000;
  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ZvWinePresent";
  RegisterClassW(&wc);
  RECT outer{0, 0, kWidth * kMaxScale, kHeight * kMaxScale};
  AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"wine_present", WS_OVERLAPPEDWINDOW, 0, 0,
                              outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                              wc.hInstance, nullptr);
  if (hwnd == nullptr) return 1;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  pump();

  // A frame of many colours, as the scene has.
  Framebuffer fb(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      fb.row(y)[x] = zv::Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                             static_cast<std::uint8_t>(x ^ y)};
  for (int s = 1; s <= kMaxScale; ++s) {
    measure(hwnd, fb, Blocks{s}, "blocks", presents);
    measure(hwnd, fb, Stretch{s}, "stretch", presents);
  }
  DestroyWindow(hwnd);
  return 0;
}

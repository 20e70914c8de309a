// A test tool run under Wine: tells the game's window that it is now on a monitor of another
// DPI, as Windows does when a window moves between monitors. Wine 8 has one DPI for every
// monitor and never sends these messages itself.
//
//   wine_dpi_change.exe DPI [X Y]
//
// Prints the window's rectangle, sends WM_GETDPISCALEDSIZE (the size the window wants at DPI)
// and prints the answer, then sends WM_DPICHANGED with a suggested rectangle of that size at
// (X, Y), or where the window is, and prints the window's rectangle after it, each on one line:
//   before LEFT TOP WIDTH HEIGHT
//   answered TRUE|FALSE WIDTH HEIGHT
//   after LEFT TOP WIDTH HEIGHT
// Both messages carry a pointer, which Wine does not copy into the receiving process, so the
// structures are written into the game's own memory first (VirtualAllocEx), as a debugger
// would. Exit code 0, or 2 with an "error:" line when a step fails.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

int fail(const char* what) {
  std::printf("error: %s (error %lu)\n", what, GetLastError());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::printf("usage: wine_dpi_change.exe DPI [X Y]\n");
    return 2;
  }
  const auto dpi = static_cast<UINT>(std::atoi(argv[1]));
  HWND hwnd = FindWindowW(L"ZozuVelkoForm1", nullptr);
  if (hwnd == nullptr) return fail("no window of the class ZozuVelkoForm1");
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (process == nullptr) return fail("cannot open the game's process");
  void* remote = VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (remote == nullptr) return fail("cannot allocate in the game's process");

  RECT before{};
  GetWindowRect(hwnd, &before);
  std::printf("before %ld %ld %ld %ld\n", before.left, before.top, before.right - before.left,
              before.bottom - before.top);
  SIZE size{0, 0};
  if (!WriteProcessMemory(process, remote, &size, sizeof(size), nullptr))
    return fail("cannot write the SIZE");
  const LRESULT answered =
      SendMessageW(hwnd, WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(remote));
  if (!ReadProcessMemory(process, remote, &size, sizeof(size), nullptr))
    return fail("cannot read the SIZE back");
  std::printf("answered %s %ld %ld\n", answered ? "TRUE" : "FALSE", size.cx, size.cy);
  if (!answered) size = SIZE{0, 0};

  const LONG x = argc == 4 ? std::atol(argv[2]) : before.left;
  const LONG y = argc == 4 ? std::atol(argv[3]) : before.top;
  const RECT suggested{x, y, x + size.cx, y + size.cy};
  if (!WriteProcessMemory(process, remote, &suggested, sizeof(suggested), nullptr))
    return fail("cannot write the RECT");
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote));
  RECT now{};
  GetWindowRect(hwnd, &now);
  std::printf("after %ld %ld %ld %ld\n", now.left, now.top, now.right - now.left,
              now.bottom - now.top);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  std::fflush(stdout);
  return 0;
}

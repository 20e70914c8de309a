// The _MOTIF_WM_HINTS the game's window asks for on X11, set by the X11 backend: move, minimize,
// maximize and close, with a border and title that cannot be dragged to resize. Free of X types
// (the property is five 32-bit items, passed to Xlib as longs).
#pragma once

#include <array>

namespace zv::x11 {

inline constexpr std::array<long, 5> kFixedBorderMotifHints = [] {
  enum : long {
    kFunctions = 1,
    kDecorations = 2,  // which fields count
    kFuncMove = 4,
    kFuncMinimize = 8,
    kFuncMaximize = 16,
    kFuncClose = 32,
    kDecorBorder = 2,
    kDecorTitle = 8,
    kDecorMenu = 16,
    kDecorMinimize = 32,
    kDecorMaximize = 64,
  };
  return std::array<long, 5>{
      kFunctions | kDecorations, kFuncMove | kFuncMinimize | kFuncMaximize | kFuncClose,
      kDecorBorder | kDecorTitle | kDecorMenu | kDecorMinimize | kDecorMaximize, 0, 0};
}();

}  // namespace zv::x11

// How the Wayland backend sizes its buffers at the compositor's scale: the whole buffer scale
// from wl_surface and wl_output, and the layout of whole blocks at a fractional scale
// (wp_fractional_scale_v1). Pure functions of numbers (no Wayland types), unit-tested as they are.
//
// Who calls them: the Wayland backend's loop (wayland/loop.cpp), whenever the surface's outputs,
// their scales, the preferred scale or the window's size change.
#pragma once

#include <span>

namespace zv::wayland {

// The whole buffer scale: wl_surface.preferred_buffer_scale where the compositor sent one
// (0 when it did not), else the largest wl_output.scale of the outputs the surface has entered;
// 1 before the surface has entered any.
int bufferScale(int preferredBufferScale, std::span<const int> enteredOutputScales);

// What the backend presents at a fractional scale (wp_fractional_scale_v1 gives it in 120ths:
// 150 is 125 %, 180 is 150 %). Pixels stay square and sharp: each game pixel is an s x s block
// of device pixels, s being the fractional scale rounded, halves up (the DPI rule: 125 % gives
// 1, 150 % and 175 % give 2), and the buffer holds exactly the surface's device pixels
// (wp_viewport destination = surface size, buffer scale 1), so the compositor maps it 1:1 and
// resamples nothing. The surface is made just large enough for the blocks: its device size,
// rounded as the protocol asks, is the blocks' size or at most one block wider; the extra is
// drawn as the frame's own margin.
struct FractionalLayout {
  int scale;         // device pixels per game pixel
  int surfaceWidth;  // logical size: the xdg_toplevel size and the viewport destination
  int surfaceHeight;
  int bufferWidth;  // device pixels: round(surface size * scale120 / 120), halves away
  int bufferHeight;
};
FractionalLayout fractionalLayout(int scale120, int gameWidth, int gameHeight);

// The parts of that layout for a surface of a size the compositor chose: the block scale of
// `scale120`, and a logical size's device pixels, rounded halfway away from zero.
int fractionalBlockScale(int scale120);
int fractionalDevicePixels(int logical, int scale120);

}  // namespace zv::wayland

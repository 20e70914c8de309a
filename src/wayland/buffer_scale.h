// How the Wayland backend sizes its buffers at the compositor's scale: the whole buffer scale
// from wl_surface and wl_output, the fractional scale (wp_fractional_scale_v1's, else an output's
// mode against its logical size from xdg-output), and the layout of whole blocks at a fractional
// scale. Pure functions of numbers (no Wayland types), unit-tested as they are.
//
// Who calls them: the Wayland backend's loop (wayland/loop.cpp), whenever the surface's outputs,
// their scales, the preferred scale or the window's size change.
#pragma once

#include <span>

namespace zv::wayland {

// An output as wl_output and zxdg_output_v1 describe it; 0 for what has not been sent.
struct OutputGeometry {
  int scale = 1;      // wl_output.scale
  int modeWidth = 0;  // the current wl_output.mode, in device pixels, untransformed
  int modeHeight = 0;
  bool quarterTurned = false;  // wl_output.geometry's transform turns it by 90 or 270 degrees
  int logicalWidth = 0;        // zxdg_output_v1.logical_size, transformed and scaled
  int logicalHeight = 0;
};

// The whole buffer scale: wl_surface.preferred_buffer_scale where the compositor sent one
// (0 when it did not), else the largest wl_output.scale of the outputs the surface has entered;
// 1 before the surface has entered any.
int bufferScale(int preferredBufferScale, std::span<const OutputGeometry> enteredOutputs);

// The output's scale in 120ths. A compositor that shows clients at a fractional scale without
// telling them through wp_fractional_scale_v1 (mutter 43, sway 1.7) still tells both sizes: the
// scale is the (turned) mode's width over the logical width, 1920 / 1280 = 1.5 is 180. Where
// the logical size is unknown, wl_output.scale (which such a compositor rounds up, 2 for 1.5).
int outputScale120(const OutputGeometry& output);

// The fractional scale the frame is laid out at, in 120ths, or 0 for the whole buffer scale
// (bufferScale): where the compositor speaks wp_fractional_scale_v1 (`protocolBound`), the scale
// it prefers (0 until it sends one), whatever the outputs say; else, where a viewport can show a
// buffer 1:1 (`viewport`), the largest scale of the outputs the surface is on, unless it is
// whole. Before the surface is on any output (it enters one once it is mapped), the scale all
// the outputs share, where they share one: the window is placed at the size it keeps.
int fractionalScale120(bool protocolBound, int preferred120, bool viewport,
                       std::span<const OutputGeometry> enteredOutputs,
                       std::span<const OutputGeometry> allOutputs);

// What the backend presents at a fractional scale (in 120ths, as wp_fractional_scale_v1 gives it:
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

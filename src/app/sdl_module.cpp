// The SDL backend as a loadable module: zozu-velko loads it only when it picks the SDL backend,
// so that the game on its own X11 backend never loads SDL2 and the ~50 libraries SDL2 links
// (about 3 MB resident and a tenth of the start time).
#include "sdl/sdl_backend.h"

extern "C" __attribute__((visibility("default"))) int zv_sdl_run_window(
    const zv::platform::WindowConfig& config, zv::platform::Host& host) {
  return zv::sdl::runWindow(config, host);
}

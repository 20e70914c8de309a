// Compiled with the core's include paths by a test that expects it to fail: SDL is off limits.
#include <SDL.h>
#include <SDL2/SDL.h>

int probe() {
  return SDL_INIT_VIDEO;
}

// The place of an X window as the X server has it, apart from the rest of the
// window code: Xlib's macros (None, Bool, Status) stay out of it.
#include "window/WindowInternal.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace kp::window {

void TrueWindowPosition(SDL_Window* sdl, int* x, int* y) {
  SDL_GetWindowPosition(sdl, x, y);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  Window child = 0;
  int rootX = 0, rootY = 0;
  if (XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0, &rootX,
                            &rootY, &child)) {
    *x = rootX;
    *y = rootY;
  }
}

}  // namespace kp::window

// What the X server shows, asked through a connection of the test's own (as
// a player's screen shows it): for tests under a virtual X display.
#pragma once

#include <X11/Xlib.h>

#include <memory>

namespace xtest {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using XConnection = std::unique_ptr<Display, DisplayCloser>;

inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Whether the X window exists and is mapped with its ancestors.
inline bool IsOnScreen(Display* display, unsigned long window) {
  if (!window) return false;
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
  XWindowAttributes attributes{};
  const Status ok = XGetWindowAttributes(display, window, &attributes);
  XSync(display, False);
  XSetErrorHandler(previous);
  return ok && attributes.map_state == IsViewable;
}

}  // namespace xtest

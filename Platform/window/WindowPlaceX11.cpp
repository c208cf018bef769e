// The place of an X window as the X server has it, apart from the rest of the
// window code: Xlib's macros (None, Bool, Status) stay out of it.
#include "window/WindowInternal.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstring>

namespace kp::window {

namespace {

// How long the window manager is given to tell a window's frame.
constexpr Uint32 kFrameAskMs = 250;

// The X display and window of an SDL window; false where it is not an X one.
bool X11WindowOf(SDL_Window* sdl, Display** display, Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *window = info.info.x11.window;
  return true;
}

// Whether the window manager lists the atom among those it takes.
bool WindowManagerTakes(Display* display, Atom wanted) {
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    if (type == XA_ATOM && format == 32) {
      const auto* atoms = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
    }
    XFree(data);
  }
  return found;
}

// The window's top-level ancestor: the window manager's frame, or the
// window itself where it has none.
Window TopLevel(Display* display, Window window) {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (!parent || parent == root) return window;
    window = parent;
  }
}

}  // namespace

void TrueWindowPosition(SDL_Window* sdl, int* x, int* y) {
  SDL_GetWindowPosition(sdl, x, y);
  Display* display = nullptr;
  Window window = 0;
  if (!X11WindowOf(sdl, &display, &window)) return;
  Window child = 0;
  int rootX = 0, rootY = 0;
  if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY,
                            &child)) {
    *x = rootX;
    *y = rootY;
  }
}

// A window manager may take a plain move of the window as no move at all: out
// of full screen, one was seen to keep the window a frame's width and a title
// bar's height off, taking that place for the one asked. Asked through
// _NET_MOVERESIZE_WINDOW, it places the frame anew whatever it thought.
bool AskWindowManagerToPlace(SDL_Window* sdl, int x, int y) {
  Display* display = nullptr;
  Window window = 0;
  if (!X11WindowOf(sdl, &display, &window)) return false;
  const Atom moveResize = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
  if (!WindowManagerTakes(display, moveResize)) return false;
  // The frame's corner is placed: the inside lies off it by the frame's
  // left edge and title bar, as they are on the screen now.
  const Window frame = TopLevel(display, window);
  const Window root = DefaultRootWindow(display);
  Window child = 0;
  int insideX = 0, insideY = 0, frameX = 0, frameY = 0;
  if (!XTranslateCoordinates(display, window, root, 0, 0, &insideX, &insideY, &child) ||
      !XTranslateCoordinates(display, frame, root, 0, 0, &frameX, &frameY, &child))
    return false;
  XWindowAttributes frameAttributes{};
  if (!XGetWindowAttributes(display, frame, &frameAttributes)) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = moveResize;
  event.xclient.format = 32;
  // North-west gravity, x and y given, asked by an application.
  event.xclient.data.l[0] = NorthWestGravity | (1L << 8) | (1L << 9) | (1L << 12);
  // The corner of the frame's outer edge (its border included).
  event.xclient.data.l[1] = x - (insideX - frameX) - frameAttributes.border_width;
  event.xclient.data.l[2] = y - (insideY - frameY) - frameAttributes.border_width;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return true;
}

// The frame the window manager gives a window of the hints before it is
// shown: an unshown window of each kind is made on a connection of its own and
// the window manager asked for its frame's extents, which it sets on the
// window; awaited for a moment at most.
bool AskWindowManagerFrames(RECT* fixedFrame, RECT* resizableFrame) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  bool known = false;
  if (WindowManagerTakes(display, request) && WindowManagerTakes(display, extents)) {
    const Window root = DefaultRootWindow(display);
    Window probes[2] = {};
    for (int i = 0; i < 2; ++i) {
      probes[i] = XCreateSimpleWindow(display, root, 0, 0, 1024, 576, 0, 0, 0);
      // As SDL hints a window of fixed size, and one the window manager may
      // resize.
      XSizeHints* hints = XAllocSizeHints();
      if (hints) {
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = 1024;
        hints->min_height = hints->max_height = 576;
        if (i == 1) hints->max_width = hints->max_height = 0x7FFFFFFF;
        XSetWMNormalHints(display, probes[i], hints);
        XFree(hints);
      }
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = probes[i];
      event.xclient.message_type = request;
      event.xclient.format = 32;
      XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XSync(display, False);
    RECT* frames[2] = {fixedFrame, resizableFrame};
    bool got[2] = {false, false};
    for (const Uint32 due = SDL_GetTicks() + kFrameAskMs;;) {
      for (int i = 0; i < 2; ++i) {
        if (got[i]) continue;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, probes[i], extents, 0, 4, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 32 && count == 4) {
          // Left, right, top, bottom.
          const auto* e = reinterpret_cast<const unsigned long*>(data);
          *frames[i] = RECT{static_cast<LONG>(e[0]), static_cast<LONG>(e[2]),
                            static_cast<LONG>(e[1]), static_cast<LONG>(e[3])};
          got[i] = true;
        }
        if (data) XFree(data);
      }
      known = got[0] && got[1];
      if (known || SDL_TICKS_PASSED(SDL_GetTicks(), due)) break;
      SDL_Delay(2);
    }
    for (Window probe : probes) XDestroyWindow(display, probe);
  }
  XCloseDisplay(display);
  return known;
}

bool X11InputMayWait(SDL_Window* sdl) {
  Display* display = nullptr;
  Window window = 0;
  if (!X11WindowOf(sdl, &display, &window)) return true;
  // Requests still in Xlib's buffer go out as SDL's look would send them (with
  // none, no call is made), so that the events they bring come back.
  XFlush(display);
  if (XEventsQueued(display, QueuedAlready) > 0) return true;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  return poll(&connection, 1, 0) != 0;
}

}  // namespace kp::window

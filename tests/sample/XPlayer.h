// A player at an X display: input through the XTest extension (as the
// server's own keyboard and pointer give it to whichever window is under
// them), and what the server shows read back from the screen (dialogs and
// message boxes over the game included). For the windowed play of the
// sample game.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

namespace xplay {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

inline void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// A monotonic clock in milliseconds.
inline long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

class Player {
 public:
  explicit Player(const char* display) : display_(XOpenDisplay(display)) {
    if (display_) {
      int event, error, major, minor;
      xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
      XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
  }
  ~Player() {
    if (display_) XCloseDisplay(display_);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  bool ok() const { return display_ && xtest_; }
  Window Root() const { return DefaultRootWindow(display_); }
  int ScreenWidth() const { return DisplayWidth(display_, DefaultScreen(display_)); }
  int ScreenHeight() const { return DisplayHeight(display_, DefaultScreen(display_)); }

  // Whether a window manager runs (it names its check window on the root).
  bool WindowManagerRuns() {
    return !WindowProperty(Root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
  }

  // The window manager's managed windows of the process, stacking order
  // (bottom first).
  std::vector<Window> ClientsOf(pid_t pid) {
    std::vector<Window> out;
    for (unsigned long w : WindowProperty(Root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
      const std::vector<unsigned long> owner = WindowProperty(w, "_NET_WM_PID", XA_CARDINAL);
      if (!owner.empty() && static_cast<pid_t>(owner[0]) == pid) out.push_back(w);
    }
    return out;
  }
  // Every managed window, stacking order (bottom first).
  std::vector<unsigned long> Stacking() {
    return WindowProperty(Root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  }

  std::string Title(Window w) {
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const std::string name = Property(w, "_NET_WM_NAME", utf8);
    return name;
  }

  bool FullScreen(Window w) { return HasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"); }
  // Whether the window manager holds the window maximised (either way).
  bool Maximised(Window w) {
    return HasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT") ||
           HasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ");
  }
  // Whether the window manager allows the action (_NET_WM_ACTION_...) on the
  // window, as the buttons of its frame show.
  bool Allows(Window w, const char* action) {
    return HasAtom(w, "_NET_WM_ALLOWED_ACTIONS", action);
  }

  // The window manager's frame around the window: its title bar's height
  // (0 without a frame).
  int FrameTop(Window w) {
    const std::vector<unsigned long> extents = WindowProperty(w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    return extents.size() == 4 ? static_cast<int>(extents[2]) : 0;
  }

  // The window manager's frame around the window's inside (0 each without
  // one): left, right, top (the title bar), bottom.
  Rect FrameAround(Window w, const Rect& inside) {
    const std::vector<unsigned long> e = WindowProperty(w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (e.size() != 4) return inside;
    const int left = static_cast<int>(e[0]), right = static_cast<int>(e[1]);
    const int top = static_cast<int>(e[2]), bottom = static_cast<int>(e[3]);
    return {inside.x - left, inside.y - top, inside.width + left + right,
            inside.height + top + bottom};
  }

  // A desktop's panel along the screen's top edge, the given height: a dock
  // window whose strut the window manager keeps other windows off (its work
  // area starts below it). It lives as long as the player.
  Window AddTopPanel(int height) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x404040;
    const Window panel = XCreateWindow(display_, Root(), 0, 0, static_cast<unsigned>(ScreenWidth()),
                                       static_cast<unsigned>(height), 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWBackPixel, &attributes);
    const Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    // Left, right, top, bottom, then the top strut's span: the whole width.
    const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, ScreenWidth() - 1, 0, 0};
    XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_STRUT_PARTIAL", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut),
                    12);
    XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
    // A window manager just started may let the first request to show it go
    // unanswered: it is asked again until the panel shows, for 10 s at most.
    for (long long due = NowMs() + 10000; NowMs() < due;) {
      XUnmapWindow(display_, panel);
      XMapWindow(display_, panel);
      XSync(display_, False);
      for (long long wait = NowMs() + 1000; NowMs() < wait; SleepMs(20)) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display_, panel, &a) && a.map_state == IsViewable) return panel;
      }
    }
    return panel;
  }

  // The window manager's work area of the first desktop; false when it
  // names none.
  bool WorkArea(Rect* r) {
    const std::vector<unsigned long> area = WindowProperty(Root(), "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() < 4) return false;
    *r = {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
          static_cast<int>(area[3])};
    return true;
  }

  // Asks the window manager to move the window's frame to (x, y), as a
  // player drags it by its title bar (partly off the screen, if asked).
  void MoveWindow(Window w, int x, int y) {
    // North-west gravity, x and y given, from a pager or a tool acting for the user.
    SendToWindowManager(w, "_NET_MOVERESIZE_WINDOW",
                        {NorthWestGravity | (1L << 8) | (1L << 9) | (2L << 12), x, y});
  }

  // Asks the window manager to maximise the window, as its maximise box does.
  void RequestMaximise(Window w) {
    // Both maximised states added, from a pager or a tool acting for the user.
    SendToWindowManager(
        w, "_NET_WM_STATE",
        {1, static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
         static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 2});
  }

  // Asks the window manager to give the window's inside another size, as a
  // drag on its sizing handle does, and follows the window's own geometry
  // reports: true once it was given that size and then its own back, within
  // the limit.
  bool ResizeIsPutBack(Window w, int width, int height, int ownWidth, int ownHeight, long long ms) {
    XSelectInput(display_, w, StructureNotifyMask);
    // Width and height given, from a pager or a tool acting for the user.
    SendToWindowManager(w, "_NET_MOVERESIZE_WINDOW",
                        {(1L << 10) | (1L << 11) | (2L << 12), 0, 0, width, height});
    bool resized = false, back = false;
    for (long long due = NowMs() + ms; !back && NowMs() < due; SleepMs(20)) {
      while (!back && XPending(display_)) {
        XEvent report;
        XNextEvent(display_, &report);
        if (report.type != ConfigureNotify || report.xconfigure.window != w) continue;
        const XConfigureEvent& c = report.xconfigure;
        if (c.width == width && c.height == height) resized = true;
        back = resized && c.width == ownWidth && c.height == ownHeight;
      }
    }
    // The connection reads no more of the window's reports.
    XSelectInput(display_, w, NoEventMask);
    XSync(display_, True);
    return back;
  }

  // The window's inside on the screen; false when it is gone or unmapped.
  bool Place(Window w, Rect* r) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) return false;
    Window child = 0;
    if (!XTranslateCoordinates(display_, w, Root(), 0, 0, &r->x, &r->y, &child)) return false;
    r->width = a.width;
    r->height = a.height;
    return true;
  }

  // The screen's pixels in the rectangle (cut to the screen) as 0x00RRGGBB.
  bool Grab(Rect r, std::vector<uint32_t>* pixels, Rect* taken) {
    const int right = std::min(r.x + r.width, ScreenWidth());
    const int bottom = std::min(r.y + r.height, ScreenHeight());
    r.x = std::max(r.x, 0);
    r.y = std::max(r.y, 0);
    r.width = right - r.x;
    r.height = bottom - r.y;
    if (r.width <= 0 || r.height <= 0) return false;
    XImage* image = XGetImage(display_, Root(), r.x, r.y, static_cast<unsigned>(r.width),
                              static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (!image) return false;
    pixels->resize(static_cast<size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x)
        (*pixels)[static_cast<size_t>(y) * r.width + x] =
            static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    *taken = r;
    return true;
  }

  void Move(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down, CurrentTime);
    XSync(display_, False);
  }
  bool Key(KeySym sym, bool down) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (!code) return false;
    XTestFakeKeyEvent(display_, code, down, CurrentTime);
    XSync(display_, False);
    return true;
  }
  // The function keys as a keyboard that leaves Ctrl+Alt+F1..F12 to the
  // program sends them (an X server without virtual terminals, or the XKB
  // option "srvrkeys:none"): the plain key with the modifiers held. An X
  // server's default keymap gives those chords the keysyms
  // XF86Switch_VT_1..12 with a SwitchScreen action, which the server takes
  // for itself: no program sees the key.
  void PassFunctionKeysToPrograms() {
    for (int n = 1; n <= 12; ++n) {
      const KeySym sym = XK_F1 + static_cast<KeySym>(n - 1);
      const KeyCode code = XKeysymToKeycode(display_, sym);
      if (!code) continue;
      KeySym plain = sym;
      XChangeKeyboardMapping(display_, code, 1, &plain, 1);
    }
    XSync(display_, False);
  }
  // Asks the window manager to close the window (its close box, Alt+F4).
  void RequestClose(Window w) {
    // From a pager or a tool acting for the user.
    SendToWindowManager(w, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
  }

 private:
  // Sends the window manager a request about the window, as a pager or a
  // tool acting for the user does, and waits until the server has it.
  void SendToWindowManager(Window w, const char* type, std::initializer_list<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, type, False);
    e.xclient.format = 32;
    int i = 0;
    for (long value : data) e.xclient.data.l[i++] = value;
    XSendEvent(display_, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display_, False);
  }
  std::vector<unsigned long> WindowProperty(Window w, const char* name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 4096, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
  }
  bool HasAtom(Window w, const char* property, const char* atom) {
    const Atom wanted = XInternAtom(display_, atom, False);
    for (unsigned long a : WindowProperty(w, property, XA_ATOM))
      if (a == wanted) return true;
    return false;
  }
  std::string Property(Window w, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 4096, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data && format == 8)
      out.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return out;
  }

  Display* display_;
  bool xtest_ = false;
};

}  // namespace xplay

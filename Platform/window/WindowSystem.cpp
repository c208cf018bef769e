// Window classes, windows, geometry, activation, the default window
// procedure, cursors, monitors and the screen-saver inhibit, over SDL2.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "autoplay/Autoplay.h"
#include "dialogs/loader/DialogModule.h"
#include "gl/GLContext.h"
#include "win32/Win32Error.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Text.h"
#include "win32/Win32Time.h"
#include "window/WindowInternal.h"

namespace kp::window {
namespace {

// Frame metrics of the window model.
constexpr int kCaptionHeight = 23;
constexpr int kDialogFrame = 3;
constexpr int kSizingFrame = 4;
constexpr int kBorder = 1;
constexpr int kClientEdge = 2;
constexpr int kMenuHeight = 20;
// The screen without a display.
constexpr int kHeadlessWidth = 1920;
constexpr int kHeadlessHeight = 1080;

struct Tables {
  std::recursive_mutex mutex;
  std::vector<std::unique_ptr<WindowClass>> classes;
  std::map<HWND, std::unique_ptr<WindowObject>> windows;
  uintptr_t nextHandle = 0x10000;
  ATOM nextAtom = 0xC000;
};

Tables& T() {
  static Tables* tables = new Tables;
  return *tables;
}

std::atomic<DWORD> g_windowThread{0};
std::atomic<bool> g_videoStarted{false};
Uint32 g_wakeEvent = 0;
std::atomic<HWND> g_active{nullptr};
std::atomic<HWND> g_focus{nullptr};

// --- text ---------------------------------------------------------------------

std::string Utf8FromCp932(const std::string& text) { return kp::text::Cp932ToUtf8(text); }

bool NameEquals(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

WindowClass* FindClassLocked(LPCSTR name) {
  if (!name) return nullptr;
  for (auto& cls : T().classes) {
    if (IS_INTRESOURCE(name)) {
      if (cls->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))) return cls.get();
    } else if (NameEquals(cls->name, name)) {
      return cls.get();
    }
  }
  return nullptr;
}

bool HasDisplay() {
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

// --- screen-saver inhibit -------------------------------------------------------

struct AwakeState {
  std::mutex mutex;
  DWORD executionState = ES_CONTINUOUS;
  bool pulse = false;
  DWORD pulseUntil = 0;
  bool inhibited = false;
};

AwakeState& Awake() {
  static AwakeState* state = new AwakeState;
  return *state;
}

// --- cursors, icons, brushes -------------------------------------------------------

struct CursorObject {
  int systemCursor;  // SDL_SystemCursor, when no picture is given
  SDL_Cursor* sdl = nullptr;
  SDL_Surface* picture = nullptr;  // a module's cursor (ARGB)
  int hotX = 0;
  int hotY = 0;
};

struct CursorState {
  std::mutex mutex;
  std::map<int, CursorObject*> stock;  // by resource number
  // Cursor resources of modules, by module and resource number.
  std::map<std::pair<HINSTANCE, int>, CursorObject*> loaded;
  CursorObject* current = nullptr;
  int showCount = 0;
  bool hasClip = false;
  RECT clip{};
};

CursorState& Cursors() {
  static CursorState* state = new CursorState;
  return *state;
}

struct BrushObject {
  int kind;
  COLORREF color;
  bool solid;
};
BrushObject g_brushes[] = {
    {WHITE_BRUSH, RGB(255, 255, 255), true}, {LTGRAY_BRUSH, RGB(192, 192, 192), true},
    {GRAY_BRUSH, RGB(128, 128, 128), true},  {DKGRAY_BRUSH, RGB(64, 64, 64), true},
    {BLACK_BRUSH, RGB(0, 0, 0), true},       {NULL_BRUSH, 0, false},
};

// The stand-in of the stock application icon (no pixels).
struct StockIcon {
  int id;
} g_applicationIcon{32512};

bool IsCursorObject(HCURSOR cursor) {
  CursorState& s = Cursors();
  for (auto& [id, object] : s.stock)
    if (reinterpret_cast<HCURSOR>(object) == cursor) return true;
  for (auto& [key, object] : s.loaded)
    if (reinterpret_cast<HCURSOR>(object) == cursor) return true;
  return false;
}

void ApplyCursorLocked(CursorState& s) {
  if (!g_videoStarted.load()) return;
  if (!s.current || s.showCount < 0) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  if (!s.current->sdl)
    s.current->sdl =
        s.current->picture
            ? SDL_CreateColorCursor(s.current->picture, s.current->hotX, s.current->hotY)
            : SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(s.current->systemCursor));
  // SDL defines the cursor on every window again when asked, even the one it
  // shows already: a round to the X server that the timer's refresh of the
  // cursor would make ten times a second for nothing. Showing the cursor
  // again, or a window's gaining the mouse, applies SDL's current one.
  if (s.current->sdl && SDL_GetCursor() != s.current->sdl) SDL_SetCursor(s.current->sdl);
  SDL_ShowCursor(SDL_ENABLE);
}

// --- geometry helpers -----------------------------------------------------------------

void SetSdlIcon(WindowObject* w) {
  if (!w->sdl || !w->cls) return;
  HICON icon = w->cls->iconSmall ? w->cls->iconSmall : w->cls->icon;
  kp::platform::ImagePixels pixels{};
  if (!icon || !kp::platform::GetImagePixels(icon, &pixels) || !pixels.pixels) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<DWORD*>(pixels.pixels), pixels.width, pixels.height, 32, pixels.width * 4,
      SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return;
  SDL_SetWindowIcon(w->sdl, surface);
  SDL_FreeSurface(surface);
}

// A window manager offers to maximise only a window it may resize: a framed
// window with a maximise box is let be resized, and keeps its size otherwise
// (OnSdlResized).
bool ResizableByWindowManager(DWORD style) {
  return (style & WS_THICKFRAME) ||
         ((style & WS_CAPTION) == WS_CAPTION && (style & WS_MAXIMIZEBOX));
}

void ApplyStyleToSdl(WindowObject* w) {
  if (!w->sdl) return;
  const bool bordered = (w->style & WS_CAPTION) == WS_CAPTION;
  if (bordered && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_BORDERLESS)) w->frameRegained = true;
  SDL_SetWindowBordered(w->sdl, bordered ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(w->sdl, ResizableByWindowManager(w->style) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(w->sdl, (w->exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
}

// How long a move waits for the window manager's frame of a window that has
// just got one back.
constexpr Uint32 kFrameWaitMs = 250;
// After such a move the message loop sees that the window gets where it was
// asked: a busy window manager may bring the frame later, or finish putting it
// back only after the move, and place the window by its old frame. The window
// is placed again until it has stayed where asked for a while, for a few
// seconds at most.
constexpr Uint32 kPlaceSettleMs = 1000;
constexpr Uint32 kPlaceRetryMs = 100;
constexpr Uint32 kPlaceCheckMs = 5000;

// Windows being placed so, with the place asked for them (under the table
// lock).
struct Placing {
  HWND window;
  POINT place;     // the inside's top left corner on the screen
  Uint32 placed;   // when it was last asked
  Uint32 settled;  // since when the window has been where asked (0: not there)
  Uint32 until;
};
std::vector<Placing>& PlacingWindows() {
  static std::vector<Placing>* placing = new std::vector<Placing>;
  return *placing;
}

bool IsBeingPlaced(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  for (const Placing& p : PlacingWindows())
    if (p.window == window) return true;
  return false;
}

// Starts (or, placed again, restarts) the check of a window's place.
void NotePlacing(HWND window, POINT place) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  std::vector<Placing>& placing = PlacingWindows();
  std::erase_if(placing, [window](const Placing& p) { return p.window == window; });
  const Uint32 now = SDL_GetTicks();
  placing.push_back({window, place, now, 0, now + kPlaceCheckMs});
}

// Whether the window has its frame in SDL's eyes, or gets none.
bool HasFrameOrNone(WindowObject* w) {
  if (SDL_GetWindowFlags(w->sdl) &
      (SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_HIDDEN))
    return true;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right) != 0) return true;
  return top || left || bottom || right;
}

// SDL places a window by its inside, less the window manager's frame as SDL
// last heard of it. A window that has just been shown or got its frame back
// (out of full screen) has none yet in SDL's eyes, and would be placed a
// title bar's height off where it was asked: the frame's extents are waited for first
// (on the window's own thread, which serves SDL's events).
void AwaitWindowFrame(WindowObject* w) {
  if (w->threadId != GetCurrentThreadId()) return;
  for (const Uint32 due = SDL_GetTicks() + kFrameWaitMs;;) {
    if (HasFrameOrNone(w) || SDL_TICKS_PASSED(SDL_GetTicks(), due)) return;
    SDL_PumpEvents();  // queued for the message loop; SDL reads the frame meanwhile
    SDL_Delay(5);
  }
}

void SyncSdlGeometry(WindowObject* w, bool move, bool size) {
  if (!w->sdl || w->minimized || w->maximized) return;
  const RECT client = ClientRectOnScreen(w);
  if (move) {
    // (Only where windows have a window manager's frame at all, as under X.)
    int top = 0, left = 0, bottom = 0, right = 0;
    const bool framesKnown = SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right) == 0;
    if (framesKnown && (w->frameRegained || IsBeingPlaced(w->handle))) {
      AwaitWindowFrame(w);
      NotePlacing(w->handle, {client.left, client.top});
    }
    w->frameRegained = false;
    SDL_SetWindowPosition(w->sdl, client.left, client.top);
  }
  if (size)
    SDL_SetWindowSize(w->sdl, std::max<LONG>(1, Width(client)), std::max<LONG>(1, Height(client)));
}

DWORD StateStyle(const WindowObject* w) {
  DWORD style = w->style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  if (w->visible) style |= WS_VISIBLE;
  if (w->minimized) style |= WS_MINIMIZE;
  if (w->maximized) style |= WS_MAXIMIZE;
  return style;
}

LPARAM PackClientOrigin(const WindowObject* w) {
  const RECT c = ClientRectOnScreen(w);
  return MAKELPARAM(c.left, c.top);
}

LPARAM PackClientSize(const WindowObject* w) {
  const RECT c = ClientRectOnScreen(w);
  return MAKELPARAM(Width(c), Height(c));
}

void SendSize(HWND window, WPARAM kind) {
  WindowObject* w = FindWindowObject(window);
  if (!w) return;
  SendMessageA(window, WM_SIZE, kind, kind == SIZE_MINIMIZED ? 0 : PackClientSize(w));
}

// Shows the window without changing its size state; false when it was visible.
bool ShowIfHidden(HWND window) {
  WindowObject* w = FindWindowObject(window);
  if (!w || w->visible) return false;
  w->visible = true;
  SendMessageA(window, WM_SHOWWINDOW, TRUE, 0);
  w = FindWindowObject(window);
  if (w && w->sdl) {
    // Shown, a bordered window gets the window manager's frame: its next move
    // waits for it as after full screen.
    const bool bordered = (w->style & WS_CAPTION) == WS_CAPTION;
    if (bordered) w->frameRegained = true;
    SDL_ShowWindow(w->sdl);
    // Shown the first time, the window manager takes the place asked for the
    // inside as its frame's place, before SDL knows the frame, and puts the
    // inside a frame's width and a title bar's height further: the window
    // is placed again where asked once its frame has come, as after a move
    // (where windows have such frames at all, as under X).
    int top = 0, left = 0, bottom = 0, right = 0;
    if (bordered && !w->minimized && !w->maximized &&
        SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right) == 0) {
      const RECT client = ClientRectOnScreen(w);
      NotePlacing(window, {client.left, client.top});
    }
  }
  return true;
}

// Moves the children (and theirs) with their parent's client area.
void ShiftChildren(HWND parent, LONG dx, LONG dy) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    for (auto& [handle, child] : T().windows) {
      if (child->parent != parent || !(child->style & WS_CHILD)) continue;
      for (RECT* r : {&child->rect, &child->normalRect}) {
        r->left += dx;
        r->right += dx;
        r->top += dy;
        r->bottom += dy;
      }
      children.push_back(handle);
    }
  }
  for (HWND child : children) ShiftChildren(child, dx, dy);
}

// SDL's video and the GL driver brought up at start-up on a thread of their
// own (BeginEarlyVideoStart).
struct EarlyVideo {
  std::mutex mutex;  // the thread's start and join
  std::thread thread;
  bool begun = false;
  std::atomic<bool> startedVideo{false};
  std::atomic<bool> holdsGl{false};  // a load of the GL library not yet taken over
};
EarlyVideo& Early() {
  static EarlyVideo early;
  return early;
}
thread_local bool t_earlyVideoThread = false;

// Whether the device will draw with GL (not its recording backend).
bool DeviceWantsGl() {
  const char* backend = std::getenv("KP_D3D9_BACKEND");
  return !backend || std::strcmp(backend, "recording") != 0;
}

// The first top-level window holds the GL library itself: the early load's
// reference is let go.
void ReleaseEarlyGlLibrary() {
  if (Early().holdsGl.exchange(false)) SDL_GL_UnloadLibrary();
}

bool StartSdlVideo();

void RunEarlyVideoStart(void (*afterVideo)()) {
  t_earlyVideoThread = true;
  // SDL keeps per-thread data (its error text) for threads it did not make.
  struct ThreadDataRelease {
    ~ThreadDataRelease() { SDL_TLSCleanup(); }
  } threadData;
  EarlyVideo& e = Early();
  const bool video = !SDL_WasInit(SDL_INIT_VIDEO) && StartSdlVideo();
  e.startedVideo.store(video);
  if (afterVideo) afterVideo();
  // The driver's libraries are loaded and relocated and its screen made here,
  // while the main thread reads the program's data; the device's context
  // then finds them ready.
  if (!video || !DeviceWantsGl() || SDL_GL_LoadLibrary(nullptr) != 0) return;
  e.holdsGl.store(true);
  // Off screen, the driver's context is made here too, where the windows'
  // display is: the adapters are named from it, and the device's window
  // takes it as its own.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "offscreen") == 0)
    kpgl::QueryOffscreenRenderer(nullptr, nullptr, nullptr);
}

// Starts SDL's video (once; the window system's start finds it running).
bool StartSdlVideo() {
  kp::platform::AwaitEarlyVideoStart();
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // The screen saver is the system's business unless the program keeps the
  // display awake.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
#if defined(__SANITIZE_ADDRESS__)
  static std::once_flag keep;
  std::call_once(keep, [] { std::atexit(kpgl::KeepLoadedLibrariesForLeakCheck); });
#endif
  return true;
}

// Whether the displays' real sizes can be read: once SDL's video runs (the
// adapter's display mode starts it at start-up, before any window is placed),
// windows are placed on the desktop that exists. Before it (or with SDL's
// off-screen and dummy drivers, which have no desktop of their own) the
// screen is the headless one until a window opens.
bool DisplaysKnown() {
  if (g_videoStarted.load()) return true;
  kp::platform::AwaitEarlyVideoStart();
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

// Displays a test gives in place of the system's (bounds and work area, the
// first the primary); none given: the system's.
struct GivenDisplays {
  std::mutex mutex;
  std::vector<kp::platform::DisplayArea> areas;
};
std::atomic<bool> g_displaysGiven{false};
GivenDisplays& Given() {
  static GivenDisplays* given = new GivenDisplays;
  return *given;
}

// The number of displays given in place of the system's; 0 when none.
int GivenDisplayCount() {
  if (!g_displaysGiven.load()) return 0;
  std::lock_guard<std::mutex> lock(Given().mutex);
  return static_cast<int>(Given().areas.size());
}

// The number of displays the queries report.
int DisplayCount() {
  if (const int given = GivenDisplayCount()) return given;
  return DisplaysKnown() ? std::max(1, SDL_GetNumVideoDisplays()) : 1;
}

bool DisplayRects(int index, RECT* bounds, RECT* work) {
  if (g_displaysGiven.load()) {
    std::lock_guard<std::mutex> lock(Given().mutex);
    const std::vector<kp::platform::DisplayArea>& areas = Given().areas;
    if (!areas.empty()) {
      if (index < 0 || index >= static_cast<int>(areas.size())) return false;
      if (bounds) *bounds = areas[index].bounds;
      if (work) *work = areas[index].work;
      return true;
    }
  }
  if (!DisplaysKnown()) {
    if (index != 0) return false;
    const RECT r{0, 0, kHeadlessWidth, kHeadlessHeight};
    if (bounds) *bounds = r;
    if (work) *work = r;
    return true;
  }
  SDL_Rect b, u;
  if (SDL_GetDisplayBounds(index, &b) != 0) return false;
  if (SDL_GetDisplayUsableBounds(index, &u) != 0) u = b;
  if (bounds) *bounds = RECT{b.x, b.y, b.x + b.w, b.y + b.h};
  if (work) *work = RECT{u.x, u.y, u.x + u.w, u.y + u.h};
  return true;
}

// Display index of a point; -1 when none holds it.
int DisplayOfPoint(POINT p) {
  const int count = DisplayCount();
  for (int i = 0; i < count; ++i) {
    RECT r;
    if (DisplayRects(i, &r, nullptr) && p.x >= r.left && p.y >= r.top && p.x < r.right &&
        p.y < r.bottom)
      return i;
  }
  return -1;
}

int NearestDisplay(POINT p) {
  const int count = DisplayCount();
  int best = 0;
  long long bestDistance = -1;
  for (int i = 0; i < count; ++i) {
    RECT r;
    if (!DisplayRects(i, &r, nullptr)) continue;
    const long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - (r.right - 1) : 0);
    const long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - (r.bottom - 1) : 0);
    const long long distance = dx * dx + dy * dy;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

HMONITOR MonitorOfIndex(int index) {
  return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index) + 1);
}

}  // namespace

// --- tables -----------------------------------------------------------------------------

std::recursive_mutex& TableMutex() { return T().mutex; }

WindowObject* FindWindowObject(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  auto it = T().windows.find(window);
  if (it == T().windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

HWND FindWindowBySdlId(DWORD sdlId) {
  if (sdlId == 0) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  for (auto& [handle, w] : T().windows)
    if (w->sdlId == sdlId && !w->destroying) return handle;
  return nullptr;
}

bool GetWindowOwner(HWND window, DWORD* threadId) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  auto it = T().windows.find(window);
  if (it == T().windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *threadId = it->second->threadId;
  return true;
}

// Restores a minimised window where it was, moved inside the work area of
// the display nearest to it where it lay partly outside (one larger than the
// area keeps its top-left corner in it). The rectangle is set before the
// restore, so the window system's own reports of it agree.
static void RestoreWholeOnScreen(HWND window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetWindowPlacement(window, &placement)) {
    ShowWindow(window, SW_RESTORE);
    return;
  }
  RECT& r = placement.rcNormalPosition;
  const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  if (GetMonitorInfoA(MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    const LONG x = std::max(work.left, std::min(r.left, work.right - Width(r)));
    const LONG y = std::max(work.top, std::min(r.top, work.bottom - Height(r)));
    r = RECT{x, y, x + Width(r), y + Height(r)};
  }
  placement.showCmd = SW_RESTORE;
  SetWindowPlacement(window, &placement);
}

LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KP_BRING_FORWARD) {
    if (!IsWindow(window)) return 0;
    // A minimised window comes back where it was, but whole on its display.
    if (IsIconic(window)) RestoreWholeOnScreen(window);
    SetForegroundWindow(GetLastActivePopup(window));
    return 1;
  }
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    auto it = T().windows.find(window);
    if (it == T().windows.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = it->second->proc;
  }
  return proc ? proc(window, message, wParam, lParam) : 0;
}

std::vector<HWND> TopLevelWindowsOf(DWORD threadId) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  std::vector<HWND> out;
  for (auto& [handle, w] : T().windows)
    if (w->threadId == threadId && !(w->style & WS_CHILD) && !w->destroying) out.push_back(handle);
  return out;
}

std::vector<HWND> WindowsOfThread(DWORD threadId) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  std::vector<HWND> children, topLevel;
  for (auto& [handle, w] : T().windows) {
    if (w->threadId != threadId || w->destroying) continue;
    (w->parent ? children : topLevel).push_back(handle);
  }
  children.insert(children.end(), topLevel.begin(), topLevel.end());
  return children;
}

// The window manager's frames of framed windows, asked once video has
// started. Windows keep the model's metrics above as their own rectangle,
// which dialogs and pictures centred over a window rely on; the frame told is
// what WindowManagerFrameRect gives (whether a work area holds a window, and
// where it lies whole on it).
struct WindowManagerFrames {
  std::mutex mutex;
  bool asked = false;  // since video started
  bool known = false;
  bool given = false;  // by a test
  RECT fixed{}, resizable{};
};
WindowManagerFrames& Frames() {
  static WindowManagerFrames* frames = new WindowManagerFrames;
  return *frames;
}

// The frame around a framed top-level window of the styles; false where the
// window manager tells none.
bool ReportedFrame(DWORD style, RECT* frame) {
  if ((style & WS_CAPTION) != WS_CAPTION || (style & WS_CHILD)) return false;
  WindowManagerFrames& f = Frames();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (!f.asked && !f.given) {
    kp::platform::AwaitEarlyVideoStart();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    f.asked = true;
    f.known = AskWindowManagerFrames(&f.fixed, &f.resizable);
  }
  if (!f.known) return false;
  *frame = ResizableByWindowManager(style) ? f.resizable : f.fixed;
  return true;
}

RECT FrameInsets(DWORD style, DWORD exStyle, bool menu) {
  int frame = 0;
  if (style & WS_THICKFRAME)
    frame = kSizingFrame;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    frame = kDialogFrame;
  else if (style & WS_BORDER)
    frame = kBorder;
  if (exStyle & WS_EX_CLIENTEDGE) frame += kClientEdge;
  int top = frame;
  if ((style & WS_CAPTION) == WS_CAPTION) top += kCaptionHeight;
  if (menu) top += kMenuHeight;
  return RECT{frame, top, frame, frame};
}

RECT ClientRectOnScreen(const WindowObject* w) {
  const RECT in = FrameInsets(w->style, w->exStyle, w->menu != nullptr);
  RECT c{w->rect.left + in.left, w->rect.top + in.top, w->rect.right - in.right,
         w->rect.bottom - in.bottom};
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

// --- video -------------------------------------------------------------------------------

bool VideoStarted() { return g_videoStarted.load(); }
DWORD WindowThreadId() { return g_windowThread.load(); }
Uint32 WakeEventType() { return g_wakeEvent; }

bool EnsureVideo() {
  if (g_videoStarted.load()) return true;
  kp::platform::AwaitEarlyVideoStart();
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (!HasDisplay()) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return false;
    }
    if (!StartSdlVideo()) {
      SDL_Log("window system: SDL video could not start: %s", SDL_GetError());
      SetLastError(ERROR_NOT_SUPPORTED);
      return false;
    }
  }
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (g_wakeEvent == 0) g_wakeEvent = SDL_RegisterEvents(1);
  g_windowThread.store(GetCurrentThreadId());
  g_videoStarted.store(true);
  kp::autoplay::Active();  // a headless run's play script starts with the windows
  {
    AwakeState& a = Awake();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.inhibited = !SDL_IsScreenSaverEnabled();
  }
  UpdateScreenSaver();
  return true;
}

void UpdateScreenSaver() {
  if (!g_videoStarted.load() || GetCurrentThreadId() != g_windowThread.load()) return;
  AwakeState& a = Awake();
  std::lock_guard<std::mutex> lock(a.mutex);
  if (a.pulse && static_cast<LONG>(a.pulseUntil - timeGetTime()) <= 0) a.pulse = false;
  const bool want = (a.executionState & ES_DISPLAY_REQUIRED) != 0 || a.pulse;
  if (want == a.inhibited) return;
  if (want)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
  a.inhibited = want;
}

// SDL reads its X connection for each look at the queue, and flushes it: on a
// frame that no input reached, several system calls for nothing, sixty times a
// second. The look goes to SDL when something may be there to read, and
// every so often in any case for what SDL does on a clock of its own (a
// focus change it holds back, devices it finds) or reads elsewhere (pads, and
// events another reader of the connection queued).
constexpr Uint32 kPumpAtLeastMs = 100;

bool WindowSystemMayHaveInput() {
  static Uint32 lastPump = 0;  // window thread only
  const Uint32 now = SDL_GetTicks();
  bool pump = SDL_TICKS_PASSED(now, lastPump + kPumpAtLeastMs) || SDL_NumJoysticks() > 0;
  if (!pump) {
    SDL_Window* sdl = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(T().mutex);
      if (!PlacingWindows().empty()) return true;
      for (auto& [handle, w] : T().windows)
        if (w->sdl) {
          sdl = w->sdl;
          break;
        }
    }
    pump = !sdl || X11InputMayWait(sdl);
  }
  if (pump) lastPump = now;
  return pump;
}

bool WindowsAwaitFrames() {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  return !PlacingWindows().empty();
}

void PlaceWindowsAwaitingFrames() {
  if (!g_videoStarted.load() || GetCurrentThreadId() != g_windowThread.load()) return;
  std::vector<Placing> placing;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    if (PlacingWindows().empty()) return;
    placing = PlacingWindows();
  }
  const Uint32 now = SDL_GetTicks();
  for (Placing p : placing) {
    WindowObject* w = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(T().mutex);
      auto found = T().windows.find(p.window);
      if (found != T().windows.end()) w = found->second.get();
    }
    bool done = !w || !w->sdl || w->minimized || w->maximized || SDL_TICKS_PASSED(now, p.until);
    if (!done && HasFrameOrNone(w)) {
      int x = 0, y = 0;
      TrueWindowPosition(w->sdl, &x, &y);
      if (x == p.place.x && y == p.place.y) {
        if (!p.settled) p.settled = now;
        done = SDL_TICKS_PASSED(now, p.settled + kPlaceSettleMs);
      } else {
        p.settled = 0;
        if (SDL_TICKS_PASSED(now, p.placed + kPlaceRetryMs)) {
          if (!AskWindowManagerToPlace(w->sdl, p.place.x, p.place.y))
            SDL_SetWindowPosition(w->sdl, p.place.x, p.place.y);
          p.placed = now;
        }
      }
    }
    {
      std::lock_guard<std::recursive_mutex> lock(T().mutex);
      std::vector<Placing>& list = PlacingWindows();
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].window != p.window) continue;
        if (done)
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        else
          list[i] = p;
        break;
      }
    }
    // The window's place as it ends up counts from here on.
    if (done && w && w->sdl && !w->minimized) {
      int x = 0, y = 0;
      TrueWindowPosition(w->sdl, &x, &y);
      AdoptWindowPlace(w, x, y);
    }
  }
}

// --- activation ----------------------------------------------------------------------------

HWND ActiveWindow() { return g_active.load(); }

void ChangeActiveWindow(HWND next) {
  const HWND previous = g_active.load();
  if (previous == next) return;
  if (previous && IsWindow(previous)) {
    g_active.store(nullptr);
    SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(next));
    if (!next) SendMessageA(previous, WM_ACTIVATEAPP, FALSE, 0);
    if (g_focus.load() == previous) {
      g_focus.store(nullptr);
      SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next), 0);
    }
  }
  g_active.store(next);
  if (next && IsWindow(next)) {
    if (!previous) SendMessageA(next, WM_ACTIVATEAPP, TRUE, 0);
    SendMessageA(next, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    if (g_active.load() == next && g_focus.load() != next) {
      g_focus.store(next);
      SendMessageA(next, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
  }
}

// --- SDL geometry reports ------------------------------------------------------------------------

// A framed window with a maximise box and no sizing frame: the window manager
// may resize it only to maximise it.
bool KeepsItsSize(const WindowObject* w) {
  return ResizableByWindowManager(w->style) && !(w->style & WS_THICKFRAME);
}

// Whether the window manager has maximised such a window without the
// program's word yet (SC_MAXIMIZE follows): its place and size meanwhile are
// not the window's own. (Made full screen meanwhile, the window is no longer
// such a window.)
bool MaximisedUnasked(const WindowObject* w) {
  return KeepsItsSize(w) && !w->maximized && w->sdl &&
         (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MAXIMIZED);
}

void OnSdlMoved(WindowObject* w, int x, int y) {
  if (w->minimized || MaximisedUnasked(w)) return;
  // While a window is being placed after its frame came back, the reports
  // tell of the window manager's way there; its place counts once it is done.
  if (IsBeingPlaced(w->handle)) return;
  // A move report waits in the queue and may tell of a place the window has
  // left since: leaving full screen, SDL reports the window manager's frame
  // on its way back before the program's own move places the window. The
  // window's place as SDL knows it now counts, so the rectangle (and what the
  // program stores of it) keeps the frame.
  if (w->sdl) SDL_GetWindowPosition(w->sdl, &x, &y);
  AdoptWindowPlace(w, x, y);
}

void AdoptWindowPlace(WindowObject* w, int x, int y) {
  const RECT client = ClientRectOnScreen(w);
  if (client.left == x && client.top == y) return;
  const LONG dx = x - client.left, dy = y - client.top;
  w->rect.left += dx;
  w->rect.right += dx;
  w->rect.top += dy;
  w->rect.bottom += dy;
  if (!w->maximized) w->normalRect = w->rect;
  SendMessageA(w->handle, WM_MOVE, 0, PackClientOrigin(w));
}

void OnSdlResized(WindowObject* w, int width, int height) {
  if (w->minimized || MaximisedUnasked(w)) return;
  const RECT client = ClientRectOnScreen(w);
  if (Width(client) == width && Height(client) == height) return;
  if (KeepsItsSize(w) && !w->maximized) {
    // Resized by the player through the window manager: the size is put back.
    SDL_SetWindowSize(w->sdl, std::max<LONG>(1, Width(client)), std::max<LONG>(1, Height(client)));
    return;
  }
  w->rect.right += width - Width(client);
  w->rect.bottom += height - Height(client);
  if (!w->maximized) w->normalRect = w->rect;
  SendSize(w->handle, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
}

void OnSdlMinimized(WindowObject* w) {
  if (w->minimized) return;
  const HWND handle = w->handle;
  w->minimized = true;
  SendSize(handle, SIZE_MINIMIZED);
  if (g_active.load() == handle) ChangeActiveWindow(nullptr);
}

void OnSdlMaximized(WindowObject* w) {
  if (w->maximized) return;
  const HWND handle = w->handle;
  // The window system maximised the window: the program decides through
  // SC_MAXIMIZE whether that stands.
  w->maximizeAccepted = false;
  SendMessageA(handle, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  w = FindWindowObject(handle);
  if (!w) return;
  if (!w->maximizeAccepted && !w->maximized && w->sdl) SDL_RestoreWindow(w->sdl);
}

void OnSdlRestored(WindowObject* w) {
  if (!w->minimized && !w->maximized) return;
  w->minimized = false;
  w->maximized = false;
  w->rect = w->normalRect;
  SendSize(w->handle, SIZE_RESTORED);
}

void OnSdlShown(WindowObject* w, bool shown) {
  if (w->visible == shown) return;
  w->visible = shown;
  SendMessageA(w->handle, WM_SHOWWINDOW, shown ? TRUE : FALSE, 0);
}

}  // namespace kp::window

using namespace kp::window;

// --- classes ----------------------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  if (FindClassLocked(wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_unique<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->atom = T().nextAtom++;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  cls->instance = wc->hInstance;
  cls->icon = wc->hIcon;
  cls->iconSmall = wc->hIconSm;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  cls->windowExtra = std::max(0, wc->cbWndExtra);
  const ATOM atom = cls->atom;
  T().classes.push_back(std::move(cls));
  return atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowClass* cls = FindClassLocked(className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  auto& classes = T().classes;
  classes.erase(
      std::remove_if(classes.begin(), classes.end(),
                     [cls](const std::unique_ptr<WindowClass>& c) { return c.get() == cls; }),
      classes.end());
  return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE, LPCSTR className, WNDCLASSEXA* out) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowClass* cls = FindClassLocked(className);
  if (!cls || !out) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  out->cbSize = sizeof(WNDCLASSEXA);
  out->style = cls->style;
  out->lpfnWndProc = cls->proc;
  out->cbClsExtra = 0;
  out->cbWndExtra = 0;
  out->hInstance = cls->instance;
  out->hIcon = cls->icon;
  out->hCursor = cls->cursor;
  out->hbrBackground = cls->background;
  out->lpszMenuName = nullptr;
  out->lpszClassName = cls->name.c_str();
  out->hIconSm = cls->iconSmall;
  return cls->atom;
}

ULONG_PTR GetClassLongPtrA(HWND window, int index) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowObject* w = FindWindowObject(window);
  if (!w || !w->cls) return 0;
  switch (index) {
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(w->cls->icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(w->cls->iconSmall);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(w->cls->background);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(w->cls->proc);
    case GCL_STYLE: return w->cls->style;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowObject* w = FindWindowObject(window);
  if (!w || !w->cls) return 0;
  const ULONG_PTR previous = GetClassLongPtrA(window, index);
  switch (index) {
    case GCLP_HCURSOR: w->cls->cursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HICON: w->cls->icon = reinterpret_cast<HICON>(value); break;
    case GCLP_HICONSM: w->cls->iconSmall = reinterpret_cast<HICON>(value); break;
    case GCLP_HBRBACKGROUND: w->cls->background = reinterpret_cast<HBRUSH>(value); break;
    case GCL_STYLE: w->cls->style = static_cast<UINT>(value); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
  if (index == GCLP_HICON || index == GCLP_HICONSM) SetSdlIcon(w);
  return previous;
}

// --- windows ------------------------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  bool hosted = false;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    const WindowClass* found = FindClassLocked(className);
    hosted = found && (found->style & KP_CS_HOSTED);
  }
  const bool child = (style & WS_CHILD) != 0 || parent == HWND_MESSAGE || hosted;
  if (!child && !EnsureVideo()) return nullptr;
  if (!child && GetCurrentThreadId() != WindowThreadId()) {
    // SDL windows belong to one thread.
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return nullptr;
  }
  HWND handle = nullptr;
  WindowObject* w = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    WindowClass* cls = FindClassLocked(className);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    auto object = std::make_unique<WindowObject>();
    handle = reinterpret_cast<HWND>(T().nextHandle);
    T().nextHandle += 4;
    object->handle = handle;
    object->cls = cls;
    object->proc = cls->proc;
    object->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    object->exStyle = exStyle;
    object->title = windowName ? windowName : "";
    object->parent = parent == HWND_MESSAGE ? nullptr : parent;
    object->menu = (style & WS_CHILD) ? nullptr : menu;
    if (style & WS_CHILD) object->id = reinterpret_cast<INT_PTR>(menu);
    object->instance = instance;
    object->threadId = GetCurrentThreadId();
    object->extra.assign(static_cast<size_t>(cls->windowExtra), 0);
    int left = x == CW_USEDEFAULT ? 0 : x;
    int top = x == CW_USEDEFAULT ? 0 : y;
    if ((style & WS_CHILD) && object->parent) {
      if (const WindowObject* p = FindWindowObject(object->parent)) {
        const RECT origin = ClientRectOnScreen(p);
        left += origin.left;
        top += origin.top;
      }
    }
    const int w0 = width == CW_USEDEFAULT ? 640 : std::max(0, width);
    const int h0 = width == CW_USEDEFAULT ? 480 : std::max(0, height);
    object->rect = RECT{left, top, left + w0, top + h0};
    object->normalRect = object->rect;
    ++cls->windows;
    w = object.get();
    T().windows.emplace(handle, std::move(object));
  }
  CurrentQueue();  // the owner thread gets its queue now

  if (!child) {
    const RECT client = ClientRectOnScreen(w);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    if (ResizableByWindowManager(style)) flags |= SDL_WINDOW_RESIZABLE;
    if (exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    const std::string title = Utf8FromCp932(w->title);
    w->sdl =
        SDL_CreateWindow(title.c_str(), client.left, client.top, std::max<LONG>(1, Width(client)),
                         std::max<LONG>(1, Height(client)), flags);
    if (!w->sdl) {
      SDL_Log("window system: no window: %s", SDL_GetError());
      std::lock_guard<std::recursive_mutex> lock(T().mutex);
      --w->cls->windows;
      T().windows.erase(handle);
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    w->sdlId = SDL_GetWindowID(w->sdl);
    ReleaseEarlyGlLibrary();
    SetSdlIcon(w);
  }

  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = Width(w->rect);
  cs.cy = Height(w->rect);
  cs.x = w->rect.left;
  cs.y = w->rect.top;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  const LPARAM csParam = reinterpret_cast<LPARAM>(&cs);
  if (!SendMessageA(handle, WM_NCCREATE, 0, csParam) ||
      SendMessageA(handle, WM_CREATE, 0, csParam) == -1) {
    DestroyWindow(handle);
    SetLastError(ERROR_CANNOT_MAKE);
    return nullptr;
  }
  if (!IsWindow(handle)) return nullptr;
  SendSize(handle, SIZE_RESTORED);
  if (WindowObject* again = FindWindowObject(handle))
    SendMessageA(handle, WM_MOVE, 0, PackClientOrigin(again));
  if (style & WS_MAXIMIZE)
    ShowWindow(handle, SW_SHOWMAXIMIZED);
  else if (style & WS_MINIMIZE)
    ShowWindow(handle, SW_SHOWMINIMIZED);
  else if (style & WS_VISIBLE)
    ShowWindow(handle, SW_SHOW);
  return IsWindow(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND window) {
  WindowObject* w = FindWindowObject(window);
  if (!w) return FALSE;
  if (w->threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (w->destroying) return TRUE;
  if (g_active.load() == window) ChangeActiveWindow(nullptr);
  w = FindWindowObject(window);
  if (!w) return TRUE;
  w->destroying = true;
  if (w->visible) {
    w->visible = false;
    if (w->sdl) SDL_HideWindow(w->sdl);
  }
  SendMessageA(window, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    for (auto& [handle, child] : T().windows)
      if (child->parent == window && !child->destroying) children.push_back(handle);
  }
  for (HWND child : children) DestroyWindow(child);
  SendMessageA(window, WM_NCDESTROY, 0, 0);
  ForgetWindowMessages(window);
  ForgetCaretOf(window);
  if (g_focus.load() == window) g_focus.store(nullptr);
  std::unique_ptr<WindowObject> object;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    auto it = T().windows.find(window);
    if (it == T().windows.end()) return TRUE;
    object = std::move(it->second);
    T().windows.erase(it);
    if (object->cls) --object->cls->windows;
  }
  if (object->sdl) SDL_DestroyWindow(object->sdl);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  auto it = T().windows.find(window);
  return it != T().windows.end() && !it->second->destroying ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  WindowObject* w = FindWindowObject(window);
  return w && w->visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
  WindowObject* w = FindWindowObject(window);
  return w && w->minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND window) {
  WindowObject* w = FindWindowObject(window);
  return w && w->maximized ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command) {
  WindowObject* w = FindWindowObject(window);
  if (!w) return FALSE;
  const BOOL wasVisible = w->visible ? TRUE : FALSE;
  if (w->style & WS_CHILD) {
    // A child is shown or hidden; it is never activated.
    if (command == SW_HIDE) {
      if (w->visible) {
        w->visible = false;
        SendMessageA(window, WM_SHOWWINDOW, FALSE, 0);
      }
    } else {
      ShowIfHidden(window);
    }
    return wasVisible;
  }
  switch (command) {
    case SW_HIDE:
      if (w->visible) {
        w->visible = false;
        if (w->sdl) SDL_HideWindow(w->sdl);
        SendMessageA(window, WM_SHOWWINDOW, FALSE, 0);
        if (g_active.load() == window) ChangeActiveWindow(nullptr);
      }
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      ShowIfHidden(window);
      w = FindWindowObject(window);
      if (w && !w->minimized) {
        if (!w->maximized) w->normalRect = w->rect;
        w->minimized = true;
        if (w->sdl) SDL_MinimizeWindow(w->sdl);
        SendSize(window, SIZE_MINIMIZED);
        if (g_active.load() == window) ChangeActiveWindow(nullptr);
      }
      break;
    case SW_MAXIMIZE:
      ShowIfHidden(window);
      w = FindWindowObject(window);
      if (w && !w->maximized) {
        if (!w->minimized) w->normalRect = w->rect;
        w->minimized = false;
        w->maximized = true;
        w->maximizeAccepted = true;
        if (w->sdl) SDL_MaximizeWindow(w->sdl);
        SendSize(window, SIZE_MAXIMIZED);
      }
      ChangeActiveWindow(window);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
    case SW_SHOWNOACTIVATE:
      ShowIfHidden(window);
      w = FindWindowObject(window);
      if (w && (w->minimized || w->maximized)) {
        w->minimized = false;
        w->maximized = false;
        w->rect = w->normalRect;
        if (w->sdl) {
          SDL_RestoreWindow(w->sdl);
          SyncSdlGeometry(w, true, true);
        }
        SendSize(window, SIZE_RESTORED);
      }
      if (command != SW_SHOWNOACTIVATE) ChangeActiveWindow(window);
      break;
    case SW_SHOW:
      ShowIfHidden(window);
      ChangeActiveWindow(window);
      break;
    case SW_SHOWNA:
    default: ShowIfHidden(window); break;
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND window) { return IsWindow(window); }

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  WindowObject* w = FindWindowObject(window);
  if (!w) return FALSE;
  const RECT clientBefore = ClientRectOnScreen(w);
  RECT r = w->rect;
  if (!(flags & SWP_NOMOVE) && (w->style & WS_CHILD) && w->parent) {
    if (const WindowObject* p = FindWindowObject(w->parent)) {
      const RECT origin = ClientRectOnScreen(p);
      x += origin.left;
      y += origin.top;
    }
  }
  if (!(flags & SWP_NOMOVE)) {
    r.right = x + Width(r);
    r.bottom = y + Height(r);
    r.left = x;
    r.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(0, width);
    r.bottom = r.top + std::max(0, height);
  }
  if (w->minimized || w->maximized) {
    w->normalRect = r;
  } else {
    w->rect = r;
    w->normalRect = r;
  }
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST)
      w->exStyle |= WS_EX_TOPMOST;
    else if (insertAfter == HWND_NOTOPMOST)
      w->exStyle &= ~WS_EX_TOPMOST;
    if (w->sdl && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST))
      SDL_SetWindowAlwaysOnTop(w->sdl, (w->exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
  }
  if (flags & SWP_FRAMECHANGED) ApplyStyleToSdl(w);
  const RECT clientAfter = ClientRectOnScreen(w);
  const bool moved = clientAfter.left != clientBefore.left || clientAfter.top != clientBefore.top;
  const bool sized =
      Width(clientAfter) != Width(clientBefore) || Height(clientAfter) != Height(clientBefore);
  SyncSdlGeometry(w, moved || (flags & SWP_FRAMECHANGED), sized || (flags & SWP_FRAMECHANGED));
  if (moved)
    ShiftChildren(window, clientAfter.left - clientBefore.left, clientAfter.top - clientBefore.top);
  if (flags & SWP_SHOWWINDOW)
    ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  else if (flags & SWP_HIDEWINDOW)
    ShowWindow(window, SW_HIDE);
  w = FindWindowObject(window);
  if (!w || w->minimized) return w ? TRUE : FALSE;
  if (moved) SendMessageA(window, WM_MOVE, 0, PackClientOrigin(w));
  w = FindWindowObject(window);
  if (w && sized) SendSize(window, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  WindowObject* w = FindWindowObject(window);
  if (!w || !rect) return FALSE;
  *rect = w->rect;
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  WindowObject* w = FindWindowObject(window);
  if (!w || !rect) return FALSE;
  if (w->minimized) {
    *rect = RECT{0, 0, 0, 0};
    return TRUE;
  }
  const RECT c = ClientRectOnScreen(w);
  *rect = RECT{0, 0, Width(c), Height(c)};
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  WindowObject* w = FindWindowObject(window);
  if (!w || !point) return FALSE;
  const RECT c = ClientRectOnScreen(w);
  point->x += c.left;
  point->y += c.top;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  WindowObject* w = FindWindowObject(window);
  if (!w || !point) return FALSE;
  const RECT c = ClientRectOnScreen(w);
  point->x -= c.left;
  point->y -= c.top;
  return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECT in = FrameInsets(style, exStyle, menu != FALSE);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  WindowObject* w = FindWindowObject(window);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(StateStyle(w));
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_ID: return (w->style & WS_CHILD) ? w->id : reinterpret_cast<LONG_PTR>(w->menu);
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR value;
        memcpy(&value, w->extra.data() + index, sizeof value);
        return value;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  WindowObject* w = FindWindowObject(window);
  if (!w) return 0;
  const LONG_PTR previous = GetWindowLongPtrA(window, index);
  switch (index) {
    case GWL_STYLE: {
      const DWORD style = static_cast<DWORD>(value);
      w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
      ApplyStyleToSdl(w);
      break;
    }
    case GWL_EXSTYLE:
      w->exStyle = static_cast<DWORD>(value);
      ApplyStyleToSdl(w);
      break;
    case GWLP_USERDATA: w->userData = value; break;
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_ID:
      if (w->style & WS_CHILD) w->id = value;
      break;
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        memcpy(w->extra.data() + index, &value, sizeof value);
        break;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return previous;
}

LONG GetWindowLongA(HWND window, int index) {
  return static_cast<LONG>(GetWindowLongPtrA(window, index));
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
  const LONG_PTR wide = (index == GWL_STYLE || index == GWL_EXSTYLE)
                            ? static_cast<LONG_PTR>(static_cast<DWORD>(value))
                            : value;
  return static_cast<LONG>(SetWindowLongPtrA(window, index, wide));
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  WindowObject* w = FindWindowObject(window);
  if (!w || !placement) return FALSE;
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = 0;
  placement->showCmd =
      w->minimized ? SW_SHOWMINIMIZED : (w->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  placement->rcNormalPosition = (w->minimized || w->maximized) ? w->normalRect : w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
  WindowObject* w = FindWindowObject(window);
  if (!w || !placement) return FALSE;
  const RECT& r = placement->rcNormalPosition;
  if (w->minimized || w->maximized) {
    w->normalRect = r;
  } else {
    SetWindowPos(window, nullptr, r.left, r.top, Width(r), Height(r),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(window, static_cast<int>(placement->showCmd));
  return TRUE;
}

namespace {

// What the default procedure does with WM_SETTEXT: keeps the text (and shows it
// as an SDL window's title).
BOOL StoreWindowText(HWND window, LPCSTR text) {
  WindowObject* w = FindWindowObject(window);
  if (!w) return FALSE;
  w->title = text ? text : "";
  if (w->sdl) SDL_SetWindowTitle(w->sdl, Utf8FromCp932(w->title).c_str());
  return TRUE;
}

}  // namespace

// Sent as WM_SETTEXT, so that a window's own procedure (a dialog's caption, a
// control's widget) shows the new text.
BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!FindWindowObject(window)) return FALSE;
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, LPSTR text, int size) {
  WindowObject* w = FindWindowObject(window);
  if (!w || !text || size <= 0) return 0;
  const int n = std::min<int>(size - 1, static_cast<int>(w->title.size()));
  std::memcpy(text, w->title.data(), static_cast<size_t>(n));
  text[n] = '\0';
  return n;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowClass* cls = nullptr;
  if (className) {
    cls = FindClassLocked(className);
    if (!cls) return nullptr;
  }
  for (auto& [handle, w] : T().windows) {
    if ((w->style & WS_CHILD) || w->destroying) continue;
    if (cls && w->cls != cls) continue;
    if (windowName && w->title != windowName) continue;
    return handle;
  }
  return nullptr;
}

HWND GetLastActivePopup(HWND window) { return IsWindow(window) ? window : nullptr; }

HWND GetParent(HWND window) {
  WindowObject* w = FindWindowObject(window);
  return w ? w->parent : nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  DWORD thread = 0;
  if (!GetWindowOwner(window, &thread)) return 0;
  if (processId) *processId = static_cast<DWORD>(getpid());
  return thread;
}

HWND GetForegroundWindow() { return g_active.load(); }

BOOL SetForegroundWindow(HWND window) {
  WindowObject* w = FindWindowObject(window);
  if (!w) return FALSE;
  if (w->sdl && w->visible) SDL_RaiseWindow(w->sdl);
  ChangeActiveWindow(window);
  return TRUE;
}

HWND GetActiveWindow() { return g_active.load(); }

HWND SetActiveWindow(HWND window) {
  const HWND previous = g_active.load();
  if (window && !IsWindow(window)) return nullptr;
  // A shown window of the display that lacks the keyboard asks the window
  // manager for it: after a modal dialog the owner takes the keys again,
  // whatever the manager chose to focus as the dialog went.
  if (WindowObject* w = FindWindowObject(window);
      w && w->sdl && w->visible && !w->minimized &&
      !(SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_INPUT_FOCUS))
    SDL_RaiseWindow(w->sdl);
  ChangeActiveWindow(window);
  return previous;
}

HWND GetFocus() { return g_focus.load(); }

BOOL EnableWindow(HWND window, BOOL enable) {
  WindowObject* w = FindWindowObject(window);
  if (!w) return FALSE;
  const bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    const HWND focus = g_focus.load();
    if (focus == window) SetFocus(nullptr);
  }
  SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  // Moves of the pointer over it while it was disabled went unseen.
  if (enable && IsWindow(window)) SendPointerPlace(window);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  WindowObject* w = FindWindowObject(window);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND SetFocus(HWND window) {
  const HWND previous = g_focus.load();
  if (window == previous) return previous;
  if (window && !IsWindow(window)) return nullptr;
  HWND top = window;
  for (WindowObject* w = FindWindowObject(top); w && (w->style & WS_CHILD) && w->parent;
       w = FindWindowObject(top))
    top = w->parent;
  if (top && g_active.load() != top) {
    ChangeActiveWindow(top);
    if (top == window || g_focus.load() == window) return previous;
    return SetFocus(window);
  }
  g_focus.store(window);
  if (previous && IsWindow(previous))
    SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window) SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

// --- default handling ------------------------------------------------------------------------

namespace {
std::atomic<kp::platform::FrameWindowHandler> g_frameHandler{nullptr};

bool IsFrameWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  const WindowObject* w = FindWindowObject(window);
  return w && w->cls && (w->cls->style & KP_CS_FRAME);
}
}  // namespace

void kp::platform::SetFrameWindowHandler(FrameWindowHandler handler) {
  g_frameHandler.store(handler);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsFrameWindow(window)) {
    // The toolkit's module shows the frame; it is loaded for the first one.
    if (message == WM_NCCREATE && !g_frameHandler.load()) kp::dialogs::DialogModule();
    LRESULT result = 0;
    const kp::platform::FrameWindowHandler handler = g_frameHandler.load();
    if (!handler) {
      if (message == WM_NCCREATE) return FALSE;
    } else if (handler(window, message, wParam, lParam, &result)) {
      return result;
    }
  }
  switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0u) {
        case SC_CLOSE: SendMessageA(window, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE:
          if (WindowObject* w = FindWindowObject(window)) w->maximizeAccepted = true;
          ShowWindow(window, SW_MAXIMIZE);
          return 0;
        case SC_RESTORE: ShowWindow(window, SW_RESTORE); return 0;
        default: return 0;
      }
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (1 << 29))) PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_NCHITTEST: {
      WindowObject* w = FindWindowObject(window);
      if (!w) return HTNOWHERE;
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const RECT c = ClientRectOnScreen(w);
      if (p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom) return HTCLIENT;
      if (p.x >= w->rect.left && p.x < w->rect.right && p.y >= w->rect.top && p.y < c.top)
        return HTCAPTION;
      if (p.x >= w->rect.left && p.x < w->rect.right && p.y >= w->rect.top && p.y < w->rect.bottom)
        return HTBORDER;
      return HTNOWHERE;
    }
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        const HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCLP_HCURSOR));
        if (cursor) {
          SetCursor(cursor);
          return TRUE;
        }
      } else {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      }
      return FALSE;
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
    case WM_POWERBROADCAST: return TRUE;
    case WM_GETTEXTLENGTH: {
      WindowObject* w = FindWindowObject(window);
      return w ? static_cast<LRESULT>(w->title.size()) : 0;
    }
    case WM_GETTEXT:
      return GetWindowTextA(window, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_SETTEXT: return StoreWindowText(window, reinterpret_cast<LPCSTR>(lParam));
    default: return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
  return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// --- input method ----------------------------------------------------------------------------

HIMC ImmAssociateContext(HWND window, HIMC context) {
  if (!IsWindow(window)) return nullptr;
  if (VideoStarted() && GetCurrentThreadId() == WindowThreadId()) {
    if (context)
      SDL_StartTextInput();
    else
      SDL_StopTextInput();
  }
  return nullptr;
}

// --- cursors, icons, brushes -------------------------------------------------------------------

namespace {

// A module's cursor resource: the hot spot, then a BMP file.
HCURSOR LoadModuleCursor(HINSTANCE instance, int id) {
  CursorState& s = Cursors();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.loaded.find({instance, id});
    if (found != s.loaded.end()) return reinterpret_cast<HCURSOR>(found->second);
  }
  HMODULE module = reinterpret_cast<HMODULE>(instance);
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), RT_GROUP_CURSOR);
  if (!resource) return nullptr;
  const DWORD size = SizeofResource(module, resource);
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
  if (!data || size <= 4) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  SDL_RWops* rw = SDL_RWFromConstMem(data + 4, static_cast<int>(size - 4));
  SDL_Surface* decoded = rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
  SDL_Surface* picture =
      decoded ? SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
  if (decoded) SDL_FreeSurface(decoded);
  if (!picture) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  auto* object = new CursorObject{static_cast<int>(SDL_SYSTEM_CURSOR_ARROW)};
  object->picture = picture;
  object->hotX = data[0] | (data[1] << 8);
  object->hotY = data[2] | (data[3] << 8);
  std::lock_guard<std::mutex> lock(s.mutex);
  auto [it, added] = s.loaded.emplace(std::make_pair(instance, id), object);
  if (!added) {  // loaded meanwhile by another thread
    SDL_FreeSurface(object->picture);
    delete object;
  }
  return reinterpret_cast<HCURSOR>(it->second);
}

}  // namespace

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (instance != nullptr)
    return LoadModuleCursor(instance, static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
  const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  SDL_SystemCursor system;
  switch (id) {
    case 32512: system = SDL_SYSTEM_CURSOR_ARROW; break;
    case 32513: system = SDL_SYSTEM_CURSOR_IBEAM; break;
    case 32514: system = SDL_SYSTEM_CURSOR_WAIT; break;
    case 32515: system = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case 32642: system = SDL_SYSTEM_CURSOR_SIZENWSE; break;
    case 32643: system = SDL_SYSTEM_CURSOR_SIZENESW; break;
    case 32644: system = SDL_SYSTEM_CURSOR_SIZEWE; break;
    case 32645: system = SDL_SYSTEM_CURSOR_SIZENS; break;
    case 32646: system = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case 32648: system = SDL_SYSTEM_CURSOR_NO; break;
    case 32649: system = SDL_SYSTEM_CURSOR_HAND; break;
    case 32650: system = SDL_SYSTEM_CURSOR_WAITARROW; break;
    default: SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND); return nullptr;
  }
  CursorState& s = Cursors();
  std::lock_guard<std::mutex> lock(s.mutex);
  CursorObject*& object = s.stock[id];
  if (!object) object = new CursorObject{static_cast<int>(system)};
  return reinterpret_cast<HCURSOR>(object);
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (instance == nullptr) {
    if (name == IDI_APPLICATION) return reinterpret_cast<HICON>(&g_applicationIcon);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return static_cast<HICON>(LoadImageA(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

HCURSOR SetCursor(HCURSOR cursor) {
  CursorState& s = Cursors();
  std::lock_guard<std::mutex> lock(s.mutex);
  HCURSOR previous = reinterpret_cast<HCURSOR>(s.current);
  if (cursor && !IsCursorObject(cursor)) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return previous;
  }
  s.current = reinterpret_cast<CursorObject*>(cursor);
  if (GetCurrentThreadId() == WindowThreadId()) ApplyCursorLocked(s);
  return previous;
}

HCURSOR GetCursor() {
  CursorState& s = Cursors();
  std::lock_guard<std::mutex> lock(s.mutex);
  return reinterpret_cast<HCURSOR>(s.current);
}

int ShowCursor(BOOL show) {
  CursorState& s = Cursors();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.showCount += show ? 1 : -1;
  if (GetCurrentThreadId() == WindowThreadId()) ApplyCursorLocked(s);
  return s.showCount;
}

BOOL ClipCursor(const RECT* rect) {
  CursorState& s = Cursors();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hasClip = rect != nullptr;
  if (rect) s.clip = *rect;
  if (!VideoStarted() || GetCurrentThreadId() != WindowThreadId()) return TRUE;
  std::lock_guard<std::recursive_mutex> tables(T().mutex);
  for (auto& [handle, w] : T().windows) {
    if (!w->sdl) continue;
    if (!rect) {
      SDL_SetWindowMouseRect(w->sdl, nullptr);
      continue;
    }
    const RECT c = ClientRectOnScreen(w.get());
    SDL_Rect area{rect->left - c.left, rect->top - c.top, Width(*rect), Height(*rect)};
    SDL_SetWindowMouseRect(w->sdl, &area);
  }
  return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
  // Every cursor of this layer is shared.
  return cursor ? TRUE : FALSE;
}

HGDIOBJ GetStockObject(int kind) {
  for (BrushObject& brush : g_brushes)
    if (brush.kind == kind) return &brush;
  return nullptr;
}

// --- screen and monitors -------------------------------------------------------------------------

int GetSystemMetrics(int index) {
  RECT bounds{}, work{};
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CYFULLSCREEN:
      if (!DisplayRects(0, &bounds, &work)) return 0;
      if (index == SM_CXSCREEN) return Width(bounds);
      if (index == SM_CYSCREEN) return Height(bounds);
      if (index == SM_CXFULLSCREEN) return Width(work);
      return Height(work) - kCaptionHeight;
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDialogFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kSizingFrame;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CMONITORS: return DisplayCount();
    case SM_CXMAXTRACK:
    case SM_CYMAXTRACK:
      return GetSystemMetrics(index == SM_CXMAXTRACK ? SM_CXVIRTUALSCREEN : SM_CYVIRTUALSCREEN) +
             2 * kSizingFrame;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CYVIRTUALSCREEN: {
      RECT all{0, 0, 0, 0};
      int count = GivenDisplayCount();
      if (count == 0) count = VideoStarted() ? std::max(1, SDL_GetNumVideoDisplays()) : 1;
      for (int i = 0; i < count; ++i) {
        if (!DisplayRects(i, &bounds, nullptr)) continue;
        if (i == 0) {
          all = bounds;
        } else {
          all.left = std::min(all.left, bounds.left);
          all.top = std::min(all.top, bounds.top);
          all.right = std::max(all.right, bounds.right);
          all.bottom = std::max(all.bottom, bounds.bottom);
        }
      }
      if (index == SM_XVIRTUALSCREEN) return all.left;
      if (index == SM_YVIRTUALSCREEN) return all.top;
      if (index == SM_CXVIRTUALSCREEN) return Width(all);
      return Height(all);
    }
    default: return 0;
  }
}

BOOL SystemParametersInfoA(UINT action, UINT, PVOID value, UINT) {
  if (!value) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (action) {
    case SPI_GETWORKAREA: {
      RECT work{};
      if (!DisplayRects(0, nullptr, &work)) return FALSE;
      *static_cast<RECT*>(value) = work;
      return TRUE;
    }
    case SPI_GETWHEELSCROLLLINES: *static_cast<UINT*>(value) = 3; return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
      *static_cast<BOOL*>(value) = (!VideoStarted() || SDL_IsScreenSaverEnabled()) ? TRUE : FALSE;
      return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  const int index = DisplayOfPoint(point);
  if (index >= 0) return MonitorOfIndex(index);
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  if (flags == MONITOR_DEFAULTTONEAREST) return MonitorOfIndex(NearestDisplay(point));
  return MonitorOfIndex(0);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
  WindowObject* w = FindWindowObject(window);
  if (w && w->sdl && GivenDisplayCount() == 0) {
    const int index = SDL_GetWindowDisplayIndex(w->sdl);
    if (index >= 0) return MonitorOfIndex(index);
  }
  if (w) {
    const POINT centre{(w->rect.left + w->rect.right) / 2, (w->rect.top + w->rect.bottom) / 2};
    return MonitorFromPoint(centre, flags);
  }
  return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorOfIndex(0);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(monitor);
  if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (value == 0 || value > 64) {
    SetLastError(ERROR_INVALID_MONITOR_HANDLE);
    return FALSE;
  }
  const int index = static_cast<int>(value - 1);
  if (!DisplayRects(index, &info->rcMonitor, &info->rcWork)) {
    SetLastError(ERROR_INVALID_MONITOR_HANDLE);
    return FALSE;
  }
  info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize == sizeof(MONITORINFOEXA)) {
    MONITORINFOEXA* ex = static_cast<MONITORINFOEXA*>(info);
    std::snprintf(ex->szDevice, sizeof ex->szDevice, "\\\\.\\DISPLAY%d", index + 1);
  }
  return TRUE;
}

// --- display and system sleep ----------------------------------------------------------------------

DWORD SetThreadExecutionState(DWORD flags) {
  DWORD previous;
  {
    AwakeState& a = Awake();
    std::lock_guard<std::mutex> lock(a.mutex);
    previous = a.executionState;
    if (flags & ES_CONTINUOUS) a.executionState = flags;
  }
  UpdateScreenSaver();
  return previous;
}

namespace kp::platform {

SDL_Window* GetSdlWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  auto it = T().windows.find(window);
  return it == T().windows.end() ? nullptr : it->second->sdl;
}

HWND WindowFromSdlWindowId(DWORD sdlWindowId) { return FindWindowBySdlId(sdlWindowId); }

bool WindowSystemAvailable() { return VideoStarted() || HasDisplay(); }

void KeepDisplayAwake(DWORD holdMs) {
  {
    AwakeState& a = Awake();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.pulse = true;
    a.pulseUntil = timeGetTime() + holdMs;
  }
  UpdateScreenSaver();
}

bool BeginEarlyVideoStart(void (*afterVideo)()) {
  EarlyVideo& e = Early();
  std::lock_guard<std::mutex> lock(e.mutex);
  if (e.begun || !HasDisplay() || SDL_WasInit(SDL_INIT_VIDEO)) return false;
  try {
    e.thread = std::thread(RunEarlyVideoStart, afterVideo);
  } catch (const std::system_error&) {
    return false;  // no thread: video starts on first use, as without the overlap
  }
  e.begun = true;
  return true;
}

void AwaitEarlyVideoStart() {
  if (t_earlyVideoThread) return;
  EarlyVideo& e = Early();
  std::lock_guard<std::mutex> lock(e.mutex);
  if (e.thread.joinable()) e.thread.join();
}

bool WindowManagerFrameRect(RECT* rect, DWORD style, DWORD exStyle) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  RECT reported{};
  if (!kp::window::ReportedFrame(style, &reported))
    return AdjustWindowRectEx(rect, style, FALSE, exStyle) != FALSE;
  const int edge = (exStyle & WS_EX_CLIENTEDGE) ? kp::window::kClientEdge : 0;
  rect->left -= reported.left + edge;
  rect->top -= reported.top + edge;
  rect->right += reported.right + edge;
  rect->bottom += reported.bottom + edge;
  return true;
}

void SetWindowManagerFramesForTesting(const RECT* fixedFrame, const RECT* resizableFrame) {
  kp::window::WindowManagerFrames& f = kp::window::Frames();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.given = fixedFrame && resizableFrame;
  f.known = f.given;
  f.asked = false;  // asked again once given none
  if (f.given) {
    f.fixed = *fixedFrame;
    f.resizable = *resizableFrame;
  }
}

void SetDisplaysForTesting(const DisplayArea* areas, int count) {
  GivenDisplays& given = Given();
  std::lock_guard<std::mutex> lock(given.mutex);
  given.areas.assign(areas, areas + (areas && count > 0 ? count : 0));
  g_displaysGiven.store(!given.areas.empty());
}

void ShutdownWindowSystem() {
  AwaitEarlyVideoStart();
  ReleaseEarlyGlLibrary();
  {
    EarlyVideo& e = Early();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.begun = false;
    // Video the early start began and no window took over.
    if (e.startedVideo.exchange(false) && !g_videoStarted.load()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  for (HWND window : WindowsOfThread(GetCurrentThreadId())) DestroyWindow(window);
  {
    CursorState& s = Cursors();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& [id, object] : s.stock) {
      if (object->sdl) SDL_FreeCursor(object->sdl);
      object->sdl = nullptr;
    }
    s.current = nullptr;
    s.showCount = 0;
    s.hasClip = false;
  }
  {
    AwakeState& a = Awake();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.executionState = ES_CONTINUOUS;
    a.pulse = false;
    a.inhibited = false;
  }
  g_active.store(nullptr);
  g_focus.store(nullptr);
  ResetKeyState();
  {
    // A later start may have another window manager.
    kp::window::WindowManagerFrames& f = kp::window::Frames();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.asked = false;
    if (!f.given) f.known = false;
  }
  if (g_videoStarted.load()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_videoStarted.store(false);
    g_windowThread.store(0);
  }
}

bool GetBrushColor(HBRUSH brush, COLORREF* color) {
  for (const BrushObject& b : g_brushes) {
    if (reinterpret_cast<const void*>(&b) == reinterpret_cast<const void*>(brush)) {
      if (!b.solid) return false;
      if (color) *color = b.color;
      return true;
    }
  }
  return false;
}

}  // namespace kp::platform

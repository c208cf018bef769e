// The caret and the program's text input. A caret belongs to the thread that
// made it and lives in its owner window's client area; the Direct3D layer asks
// for it while it presents a frame into the window and draws it over the frame.
// Text input is SDL's, which carries the system's input method; its candidate
// area follows the caret.
#include <SDL.h>

#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "win32/Win32Error.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Time.h"
#include "window/Caret.h"
#include "window/WindowInternal.h"

namespace kp::window {
namespace {

constexpr UINT kDefaultBlinkTime = 530;

struct Caret {
  HWND owner = nullptr;
  int width = 1;
  int height = 1;
  POINT position{};
  int hides = 1;  // made hidden
  DWORD blinkStart = 0;
};

// What GetCaretToDraw last answered for a window.
struct Drawn {
  bool shown = false;
  RECT rect{};
};

struct CaretTable {
  std::mutex mutex;
  std::map<DWORD, Caret> byThread;
  std::map<HWND, Drawn> drawn;
  UINT blinkTime = kDefaultBlinkTime;
  bool textInput = true;
};

CaretTable& Table() {
  static CaretTable table;
  return table;
}

// The caret as it shows now; false when hidden or in the blink's off phase.
bool VisibleRect(const CaretTable& t, const Caret& c, RECT* rect) {
  if (c.hides > 0) return false;
  if (t.blinkTime != INFINITE && t.blinkTime != 0 &&
      ((GetTickCount() - c.blinkStart) / t.blinkTime) % 2 != 0)
    return false;
  *rect = RECT{c.position.x, c.position.y, c.position.x + c.width, c.position.y + c.height};
  return true;
}

const Caret* CaretOwnedBy(const CaretTable& t, HWND window) {
  for (const auto& [thread, caret] : t.byThread)
    if (caret.owner == window) return &caret;
  return nullptr;
}

// Places the input method's candidates at the caret (window thread, text
// input on).
void PlaceTextInput(const CaretTable& t, const Caret* c) {
  if (!t.textInput || c == nullptr || !VideoStarted() || GetCurrentThreadId() != WindowThreadId())
    return;
  SDL_Rect r{int(c->position.x), int(c->position.y), c->width, c->height};
  SDL_SetTextInputRect(&r);
}

// The calling thread's caret, or null with ERROR_ACCESS_DENIED.
Caret* OwnCaret(CaretTable& t) {
  auto it = t.byThread.find(GetCurrentThreadId());
  if (it == t.byThread.end()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return &it->second;
}

BOOL ChangeHides(HWND window, int change) {
  CaretTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  Caret* c = OwnCaret(t);
  if (c == nullptr) return FALSE;
  if (window != nullptr && window != c->owner) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const bool wasShown = c->hides <= 0;
  c->hides += change;
  if (!wasShown && c->hides <= 0) c->blinkStart = GetTickCount();
  return TRUE;
}

}  // namespace

void ForgetCaretOf(HWND window) {
  CaretTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (auto it = t.byThread.begin(); it != t.byThread.end();)
    it = it->second.owner == window ? t.byThread.erase(it) : std::next(it);
  t.drawn.erase(window);
}

}  // namespace kp::window

using namespace kp::window;

BOOL CreateCaret(HWND window, HBITMAP, int width, int height) {
  DWORD owner = 0;
  if (!GetWindowOwner(window, &owner) || owner != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  CaretTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  Caret& c = t.byThread[owner];
  c = Caret{window, width > 0 ? width : 1, height > 0 ? height : 1, POINT{}, 1, GetTickCount()};
  PlaceTextInput(t, &c);
  return TRUE;
}

BOOL DestroyCaret() {
  CaretTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (OwnCaret(t) == nullptr) return FALSE;
  t.byThread.erase(GetCurrentThreadId());
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  CaretTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  Caret* c = OwnCaret(t);
  if (c == nullptr) return FALSE;
  c->position = POINT{x, y};
  c->blinkStart = GetTickCount();  // a moved caret shows at once
  PlaceTextInput(t, c);
  return TRUE;
}

BOOL GetCaretPos(POINT* point) {
  if (point == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  CaretTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const Caret* c = OwnCaret(t);
  if (c == nullptr) return FALSE;
  *point = c->position;
  return TRUE;
}

BOOL ShowCaret(HWND window) { return ChangeHides(window, -1); }
BOOL HideCaret(HWND window) { return ChangeHides(window, +1); }

UINT GetCaretBlinkTime() {
  CaretTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.blinkTime;
}

BOOL SetCaretBlinkTime(UINT milliseconds) {
  CaretTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.blinkTime = milliseconds;
  return TRUE;
}

BOOL WINNLSEnableIME(HWND, BOOL enable) {
  CaretTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const BOOL previous = t.textInput ? TRUE : FALSE;
  t.textInput = enable != FALSE;
  if (VideoStarted() && GetCurrentThreadId() == WindowThreadId()) {
    if (t.textInput) {
      SDL_StartTextInput();
      auto it = t.byThread.find(GetCurrentThreadId());
      PlaceTextInput(t, it != t.byThread.end() ? &it->second : nullptr);
    } else {
      SDL_StopTextInput();
    }
  }
  return previous;
}

namespace kp::platform {

bool GetCaretToDraw(SDL_Window* window, RECT* rect) {
  const HWND owner = window != nullptr ? FindWindowBySdlId(SDL_GetWindowID(window)) : nullptr;
  CaretTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const Caret* c = owner != nullptr ? CaretOwnedBy(t, owner) : nullptr;
  Drawn now;
  now.shown = c != nullptr && VisibleRect(t, *c, &now.rect);
  if (owner != nullptr) t.drawn[owner] = now;
  if (now.shown && rect != nullptr) *rect = now.rect;
  return now.shown;
}

bool CaretChangedSinceDrawn(SDL_Window* window) {
  const HWND owner = window != nullptr ? FindWindowBySdlId(SDL_GetWindowID(window)) : nullptr;
  if (owner == nullptr) return false;
  CaretTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const Caret* c = CaretOwnedBy(t, owner);
  Drawn now;
  now.shown = c != nullptr && VisibleRect(t, *c, &now.rect);
  auto it = t.drawn.find(owner);
  const Drawn before = it != t.drawn.end() ? it->second : Drawn{};
  if (now.shown != before.shown) return true;
  return now.shown && std::memcmp(&now.rect, &before.rect, sizeof(RECT)) != 0;
}

}  // namespace kp::platform

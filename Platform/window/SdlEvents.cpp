// SDL events turned into window messages on the window thread: keys with
// virtual-key codes and the key state table, mouse messages in client
// coordinates with hit tests and cursor requests, the wheel in steps of 120,
// and the window's size, focus, visibility and close events.
#include <array>

#include "win32/Win32Error.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Time.h"
#include "window/WindowInternal.h"

namespace kp::window {
namespace {

// An SDL event enters at HandleSdlEvent, which takes out wake events and input for disabled
// windows and hands the rest to a handler by type. The input handlers bring two pieces of shared
// state up to date, this key table and the stored pointer place, before they post their messages,
// so the flags in a message describe the state after the event. Input messages go through the
// queue, while hit tests, cursor requests and close commands are sent directly and may run window
// code that destroys the window before the call returns. GetKeyState, GetKeyboardState and
// GetCursorPos answer from the same shared state without asking SDL.
std::array<std::atomic<BYTE>, 256> g_keys{};
// The pointer's place is kept in screen coordinates, while SDL's mouse events carry client ones,
// so writers add the client origin and SendPointerPlace subtracts it again.
std::atomic<LONG> g_cursorX{0};
std::atomic<LONG> g_cursorY{0};

int VirtualKeyOfScancode(SDL_Scancode code) {
  // Letter keys have their ASCII capital as virtual key and SDL numbers them in a row, so
  // SDL_SCANCODE_C gives 'A' + 2 = 'C'.
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return 'A' + (code - SDL_SCANCODE_A);
  // SDL places 0 after 9, both here and on the keypad, so the two zero keys can't join these
  // ranges and stand in the switch below.
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return '1' + (code - SDL_SCANCODE_1);
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) return VK_F1 + (code - SDL_SCANCODE_F1);
  // SDL's codes for F13 to F24 don't follow F12 directly, which is why they need a range of their
  // own.
  if (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F24)
    return VK_F13 + (code - SDL_SCANCODE_F13);
  if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9)
    return VK_NUMPAD1 + (code - SDL_SCANCODE_KP_1);
  switch (code) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    // Several scancodes may share one virtual key, as here with the backslash key, so the mapping
    // can't be turned back into a scancode.
    case SDL_SCANCODE_NONUSHASH: return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    // Both Enter keys become VK_RETURN; only the extended bit and the scancode in lParam tell them
    // apart.
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_INTERNATIONAL1: return VK_OEM_102;
    case SDL_SCANCODE_INTERNATIONAL3: return VK_OEM_5;
    case SDL_SCANCODE_INTERNATIONAL4: return VK_CONVERT;
    case SDL_SCANCODE_INTERNATIONAL5: return VK_NONCONVERT;
    case SDL_SCANCODE_LANG1: return VK_KANA;
    case SDL_SCANCODE_LANG2: return VK_KANJI;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_MUTE: return VK_VOLUME_MUTE;
    case SDL_SCANCODE_VOLUMEUP: return VK_VOLUME_UP;
    case SDL_SCANCODE_VOLUMEDOWN: return VK_VOLUME_DOWN;
    case SDL_SCANCODE_AUDIONEXT: return VK_MEDIA_NEXT_TRACK;
    case SDL_SCANCODE_AUDIOPREV: return VK_MEDIA_PREV_TRACK;
    case SDL_SCANCODE_AUDIOSTOP: return VK_MEDIA_STOP;
    case SDL_SCANCODE_AUDIOPLAY: return VK_MEDIA_PLAY_PAUSE;
    // Zero means no virtual key; OnKey and KeepStateOfDroppedInput test for it before they touch
    // the table.
    default: return 0;
  }
}

// The key the messages name: Shift, Ctrl and Alt without their side.
int GenericKey(int key) {
  switch (key) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return key;
  }
}

// Decides bit 24 of a key message's lParam. It separates keys that reach the window under one
// virtual key, such as left and right Ctrl or the two Enter keys. Right Shift isn't listed, so
// only its scancode byte differs from left Shift.
bool IsExtendedKey(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_KP_DIVIDE:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_PRINTSCREEN:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_APPLICATION: return true;
    default: return false;
  }
}

// Indexes the table without a range check, so the key must lie in 0 to 255; the public byte
// accessors check theirs.
bool Held(int key) { return (g_keys[static_cast<size_t>(key)].load() & 0x80) != 0; }

// Bit 0x80 of a byte says the key is down and bit 0x01 is its toggle. From 0x00 a press gives
// 0x81, the release 0x01, the next press 0x80 and its release 0x00. A repeated press finds 0x80
// already set and leaves the toggle alone.
void SetHeld(int key, bool down) {
  std::atomic<BYTE>& byte = g_keys[static_cast<size_t>(key)];
  BYTE value = byte.load();
  if (down && !(value & 0x80)) value ^= 0x01;  // every press toggles
  value = static_cast<BYTE>((value & 0x01) | (down ? 0x80 : 0));
  byte.store(value);
}

// The generic modifier is held while either side is.
void RefreshModifier(int generic, int left, int right) {
  // With both Shift keys down, letting go of one leaves the other's byte held, so VK_SHIFT stays
  // held until the second is released.
  const bool down = Held(left) || Held(right);
  if (down != Held(generic)) SetHeld(generic, down);
}

// Overwrites the toggle bits of the three lock keys with SDL's lock state and keeps their held
// bits. This corrects a toggle that was changed while no key event arrived here.
void RefreshLockToggles(SDL_Keymod mods) {
  auto setToggle = [](int key, bool on) {
    std::atomic<BYTE>& byte = g_keys[static_cast<size_t>(key)];
    byte.store(static_cast<BYTE>((byte.load() & 0x80) | (on ? 0x01 : 0)));
  };
  setToggle(VK_CAPITAL, (mods & KMOD_CAPS) != 0);
  setToggle(VK_NUMLOCK, (mods & KMOD_NUM) != 0);
  setToggle(VK_SCROLL, (mods & KMOD_SCROLL) != 0);
}

// Returns null for an unknown window, one of another thread or one being destroyed. The handle may
// be set even then, so callers must test the returned pointer.
WindowObject* WindowOfEvent(Uint32 sdlId, HWND* handle) {
  *handle = FindWindowBySdlId(sdlId);
  if (!*handle) return nullptr;
  WindowObject* w = FindWindowObject(*handle);
  if (!w || w->threadId != GetCurrentThreadId() || w->destroying) return nullptr;
  return w;
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PostMessageA(window, message, wParam, lParam);
}

// The key's state in the keyboard state after an event of it.
void KeepKeyState(int specific, bool down, SDL_Keymod mods) {
  const int key = GenericKey(specific);
  if (specific != key) {
    // The side's own byte must be written first, because RefreshModifier works out the generic key
    // from the two side bytes.
    SetHeld(specific, down);
    RefreshModifier(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    RefreshModifier(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    RefreshModifier(VK_MENU, VK_LMENU, VK_RMENU);
  } else {
    SetHeld(key, down);
  }
  // Must come after SetHeld, whose own flip of a lock key's toggle would otherwise win over the
  // state SDL reports.
  RefreshLockToggles(mods);
}

void OnKey(const SDL_KeyboardEvent& e) {
  HWND window = nullptr;
  WindowObject* w = WindowOfEvent(e.windowID, &window);
  const int specific = VirtualKeyOfScancode(e.keysym.scancode);
  const bool down = e.type == SDL_KEYDOWN;
  if (specific == 0) return;
  const int key = GenericKey(specific);
  // Has to be read before KeepKeyState, or every press would look like a repeat. It tests the
  // generic key, so pressing right Shift while left Shift is down also counts as already down.
  const bool wasDown = Held(key);
  // The table is updated even when no window was found, so a release without a target doesn't
  // leave the key held.
  KeepKeyState(specific, down, static_cast<SDL_Keymod>(e.keysym.mod));
  if (!w) return;
  // These are read after the update. When Alt itself is released, alt is already false, and the
  // VK_MENU test below still makes it a system key unless Ctrl is down. Ctrl and Alt together give
  // ordinary key messages, except for F10.
  const bool alt = Held(VK_MENU);
  const bool ctrl = Held(VK_CONTROL);
  // Alt without Ctrl (or F10) makes system keys, as the window system has it.
  const bool system = (alt && !ctrl) || key == VK_F10 || (key == VK_MENU && !ctrl);
  // The low word is a repeat count of 1 and bits 16 to 23 hold the low byte of SDL's scancode. For
  // A, scancode 4, a first press gives 0x00040001, a repeat 0x40040001 and the release 0xC0040001,
  // when Alt is up.
  DWORD lParam = 1u | (static_cast<DWORD>(e.keysym.scancode & 0xFF) << 16);
  if (IsExtendedKey(e.keysym.scancode)) lParam |= 1u << 24;
  if (alt) lParam |= 1u << 29;
  if (down) {
    if (wasDown || e.repeat) lParam |= 1u << 30;
  } else {
    lParam |= (1u << 30) | (1u << 31);
  }
  const UINT message =
      down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  Post(window, message, static_cast<WPARAM>(key), static_cast<LPARAM>(lParam));
}

// Hit test and cursor request of a mouse event at a client point; the hit code.
LRESULT HitTestAndCursor(HWND window, WindowObject* w, int x, int y, UINT mouseMessage) {
  const RECT client = ClientRectOnScreen(w);
  const POINT screen{client.left + x, client.top + y};
  // Stored before the sends, so a handler that calls GetCursorPos during the hit test already sees
  // this place.
  SetLastCursorPos(screen);
  const LRESULT hit = SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
  // The hit test runs the window's own code, which may destroy the window; the cursor request must
  // not follow then.
  if (!IsWindow(window)) return HTNOWHERE;
  SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
               MAKELPARAM(static_cast<WORD>(hit), mouseMessage));
  return hit;
}

// A mouse move at a client point: hit test, cursor, then the move itself.
void MoveAt(HWND window, WindowObject* w, int x, int y) {
  HitTestAndCursor(window, w, x, y, WM_MOUSEMOVE);
  // Tested again because the cursor request also runs window code. The move is posted whatever the
  // hit code was.
  if (IsWindow(window)) Post(window, WM_MOUSEMOVE, MouseKeyFlags(), MAKELPARAM(x, y));
}

void OnMotion(const SDL_MouseMotionEvent& e) {
  HWND window = nullptr;
  WindowObject* w = WindowOfEvent(e.windowID, &window);
  if (!w) return;
  // A motion event proves the pointer is inside even if no enter event has been handled;
  // TrackMouseEvent and SendPointerPlace rely on this flag.
  w->mouseInside = true;
  MoveAt(window, w, e.x, e.y);
}

// A mouse button's virtual key, its down message and the extra word of its
// messages; key 0 for a button the window system has no key for.
struct SButtonKey {
  int key = 0;
  UINT downMessage = 0;
  // Goes into the high word of wParam. The two X buttons share their message numbers and are told
  // apart only by this word.
  WPARAM extra = 0;
};
SButtonKey ButtonKeyOf(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return {VK_LBUTTON, WM_LBUTTONDOWN, 0};
    case SDL_BUTTON_RIGHT: return {VK_RBUTTON, WM_RBUTTONDOWN, 0};
    case SDL_BUTTON_MIDDLE: return {VK_MBUTTON, WM_MBUTTONDOWN, 0};
    case SDL_BUTTON_X1: return {VK_XBUTTON1, WM_XBUTTONDOWN, XBUTTON1};
    case SDL_BUTTON_X2: return {VK_XBUTTON2, WM_XBUTTONDOWN, XBUTTON2};
    default: return {};
  }
}

void OnButton(const SDL_MouseButtonEvent& e) {
  const SButtonKey button = ButtonKeyOf(e.button);
  if (button.key == 0) return;
  const int key = button.key;
  const UINT downMessage = button.downMessage;
  const WPARAM extra = button.extra;
  const bool down = e.type == SDL_MOUSEBUTTONDOWN;
  // Done before the window lookup, so a release without a window still clears the button. It also
  // means MouseKeyFlags includes the button in its down message and leaves it out of its up
  // message.
  SetHeld(key, down);
  HWND window = nullptr;
  WindowObject* w = WindowOfEvent(e.windowID, &window);
  if (!w) return;
  // The message numbers of a button: down, up, double click.
  UINT message = down ? downMessage : downMessage + 1;
  // WM_LBUTTONDOWN is 0x0201, up is 0x0202 and double click 0x0203, and the other buttons follow
  // the same spacing. Only classes with CS_DBLCLKS get the third; others get a second plain down.
  if (down && e.clicks >= 2 && w->cls && (w->cls->style & CS_DBLCLKS)) message = downMessage + 2;
  if (down) HitTestAndCursor(window, w, e.x, e.y, message);
  if (!IsWindow(window)) return;
  // The messages sent above may have changed or destroyed the window, so the object is looked up
  // afresh instead of using the old pointer.
  w = FindWindowObject(window);
  if (!w) return;
  // A press had its place stored by HitTestAndCursor; a release sends no hit test and must store
  // it here.
  if (!down)
    SetLastCursorPos(POINT{ClientRectOnScreen(w).left + e.x, ClientRectOnScreen(w).top + e.y});
  Post(window, message, MouseKeyFlags() | (extra << 16), MAKELPARAM(e.x, e.y));
}

void OnWheel(const SDL_MouseWheelEvent& e) {
  HWND window = nullptr;
  WindowObject* w = WindowOfEvent(e.windowID, &window);
  if (!w) return;
  // SDL marks a reversed scroll direction as flipped; the sign undoes it, so the delta has the
  // usual meaning.
  const int sign = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
  // Wheel messages carry screen coordinates, unlike the client coordinates of moves and buttons,
  // so the stored place is used as it is.
  const POINT p = LastCursorPos();
  if (e.y != 0) {
    // Two steps towards the user, e.y = -2, give -240, which becomes 0xFF10 in the high word; the
    // receiver must read that word as signed.
    const int delta = sign * e.y * WHEEL_DELTA;
    Post(window, WM_MOUSEWHEEL,
         MouseKeyFlags() | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16),
         MAKELPARAM(p.x, p.y));
  }
  if (e.x != 0) {
    const int delta = sign * e.x * WHEEL_DELTA;
    Post(window, WM_MOUSEHWHEEL,
         MouseKeyFlags() | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16),
         MAKELPARAM(p.x, p.y));
  }
}

void OnWindowEvent(const SDL_WindowEvent& e) {
  HWND window = nullptr;
  WindowObject* w = WindowOfEvent(e.windowID, &window);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN: OnSdlShown(w, true); break;
    case SDL_WINDOWEVENT_HIDDEN: OnSdlShown(w, false); break;
    case SDL_WINDOWEVENT_MOVED: OnSdlMoved(w, e.data1, e.data2); break;
    // SDL can report one resize by the user with both events, so OnSdlResized may be called twice
    // with the same size.
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: OnSdlResized(w, e.data1, e.data2); break;
    case SDL_WINDOWEVENT_MINIMIZED: OnSdlMinimized(w); break;
    case SDL_WINDOWEVENT_MAXIMIZED: OnSdlMaximized(w); break;
    case SDL_WINDOWEVENT_RESTORED: OnSdlRestored(w); break;
    case SDL_WINDOWEVENT_ENTER: w->mouseInside = true; break;
    case SDL_WINDOWEVENT_LEAVE:
      w->mouseInside = false;
      if (w->trackLeave) {
        // The request is good for one notice: it is cleared here, and the window must call
        // TrackMouseEvent again for the next.
        w->trackLeave = false;
        Post(window, WM_MOUSELEAVE, 0, 0);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: ChangeActiveWindow(window); break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // If another window has become active by now, this late loss of focus must not deactivate
      // it.
      if (ActiveWindow() == window) ChangeActiveWindow(nullptr);
      break;
    // Sends the close command instead of destroying the window, so its window procedure can decide
    // what happens.
    case SDL_WINDOWEVENT_CLOSE: SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case SDL_WINDOWEVENT_EXPOSED:
      if (!w->minimized) SendMessageA(window, WM_ERASEBKGND, 0, 0);
      break;
    default: break;
  }
}

void OnDisplayEvent() {
  int width = 0, height = 0;
  SDL_Rect bounds;
  // If SDL can't give the bounds, width and height stay 0 and the message is still sent.
  if (SDL_GetDisplayBounds(0, &bounds) == 0) {
    width = bounds.w;
    height = bounds.h;
  }
  for (HWND window : TopLevelWindowsOf(GetCurrentThreadId()))
    SendMessageA(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height));
}

}  // namespace

// Replaces the whole byte, held and toggle bits alike; a key outside 0 to 255 is ignored.
void SetKeyStateByte(int virtualKey, BYTE value) {
  if (virtualKey >= 0 && virtualKey < 256) g_keys[static_cast<size_t>(virtualKey)].store(value);
}

BYTE GetKeyStateByte(int virtualKey) {
  if (virtualKey < 0 || virtualKey >= 256) return 0;
  return g_keys[static_cast<size_t>(virtualKey)].load();
}

// Clears toggles as well as held bits. The lock toggles come back from SDL's modifiers with the
// next mapped key event.
void ResetKeyState() {
  for (auto& key : g_keys) key.store(0);
}

POINT LastCursorPos() { return POINT{g_cursorX.load(), g_cursorY.load()}; }

void SetLastCursorPos(POINT point) {
  g_cursorX.store(point.x);
  g_cursorY.store(point.y);
}

// Built from the key table at the moment of the call, so a handler must record its own button
// change first.
WPARAM MouseKeyFlags() {
  WPARAM flags = 0;
  if (Held(VK_LBUTTON)) flags |= MK_LBUTTON;
  if (Held(VK_RBUTTON)) flags |= MK_RBUTTON;
  if (Held(VK_MBUTTON)) flags |= MK_MBUTTON;
  if (Held(VK_XBUTTON1)) flags |= MK_XBUTTON1;
  if (Held(VK_XBUTTON2)) flags |= MK_XBUTTON2;
  if (Held(VK_SHIFT)) flags |= MK_SHIFT;
  if (Held(VK_CONTROL)) flags |= MK_CONTROL;
  return flags;
}

// Keyboard and mouse input for a window that is disabled (a modal dialog
// over it) is dropped.
bool InputForDisabledWindow(const SDL_Event& event) {
  Uint32 sdlId = 0;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: sdlId = event.key.windowID; break;
    case SDL_MOUSEMOTION: sdlId = event.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: sdlId = event.button.windowID; break;
    case SDL_MOUSEWHEEL: sdlId = event.wheel.windowID; break;
    // Window, display and quit events are never dropped, so a disabled window still follows its
    // moves, sizes and focus.
    default: return false;
  }
  const HWND window = FindWindowBySdlId(sdlId);
  // An unknown window id isn't treated as disabled; the event goes on to its handler, which can
  // still update the key table.
  return window && !IsWindowEnabled(window);
}

// What dropped input still changes: the pointer's place, and keys and
// buttons let go (none stays held in the keyboard state for want of its
// release). A press is not kept: the window never saw it.
void KeepStateOfDroppedInput(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYUP: {
      const int specific = VirtualKeyOfScancode(event.key.keysym.scancode);
      if (specific != 0)
        KeepKeyState(specific, false, static_cast<SDL_Keymod>(event.key.keysym.mod));
      break;
    }
    case SDL_MOUSEMOTION: {
      HWND window = nullptr;
      if (WindowObject* w = WindowOfEvent(event.motion.windowID, &window)) {
        // Only the state is kept, with no hit test or message, so SendPointerPlace can later
        // repeat the move from it.
        w->mouseInside = true;
        const RECT client = ClientRectOnScreen(w);
        SetLastCursorPos(POINT{client.left + event.motion.x, client.top + event.motion.y});
      }
      break;
    }
    case SDL_MOUSEBUTTONUP: {
      const int key = ButtonKeyOf(event.button.button).key;
      if (key != 0) SetHeld(key, false);
      break;
    }
    default: break;
  }
}

// Repeats the stored pointer place as a move without a new SDL event. It does nothing unless the
// window is visible, belongs to this thread and has the pointer inside.
void SendPointerPlace(HWND window) {
  WindowObject* w = FindWindowObject(window);
  if (!w || !w->sdl || !w->visible || !w->mouseInside || w->threadId != GetCurrentThreadId() ||
      w->destroying)
    return;
  const RECT client = ClientRectOnScreen(w);
  const POINT at = LastCursorPos();
  // Right and bottom are exclusive: a client area from 100 to 300 takes x = 299 but not 300. An x
  // of 130 there becomes client x 30.
  if (at.x < client.left || at.x >= client.right || at.y < client.top || at.y >= client.bottom)
    return;
  MoveAt(window, w, at.x - client.left, at.y - client.top);
}

void HandleSdlEvent(const SDL_Event& event) {
  // The second test keeps a wake type of 0 from matching an event. A wake event carries no input
  // and only clears the flag on this thread's queue.
  if (event.type == WakeEventType() && WakeEventType() != 0) {
    if (std::shared_ptr<ThreadQueue> queue = CurrentQueue()) queue->wakePending.store(false);
    return;
  }
  // Must come before the dispatch, since the handlers themselves don't check whether the window is
  // enabled.
  if (InputForDisabledWindow(event)) {
    KeepStateOfDroppedInput(event);
    return;
  }
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: OnKey(event.key); break;
    case SDL_MOUSEMOTION: OnMotion(event.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: OnButton(event.button); break;
    case SDL_MOUSEWHEEL: OnWheel(event.wheel); break;
    case SDL_WINDOWEVENT: OnWindowEvent(event.window); break;
    case SDL_DISPLAYEVENT: OnDisplayEvent(); break;
    case SDL_QUIT:
      // A request to end the program from outside (a signal): every window
      // is asked to close, as at the end of a session.
      for (HWND window : TopLevelWindowsOf(GetCurrentThreadId()))
        PostMessageA(window, WM_CLOSE, 0, 0);
      break;
    default: break;
  }
}

}  // namespace kp::window

using namespace kp::window;

// Moves the held bit up to the sign bit, so a held key reads as negative, and keeps the toggle in
// bit 0: a byte of 0x81 becomes 0x8001.
SHORT GetKeyState(int virtualKey) {
  const BYTE value = GetKeyStateByte(virtualKey);
  return static_cast<SHORT>(((value & 0x80) ? 0x8000 : 0) | (value & 0x01));
}

// Reads the same table as GetKeyState but reports only the held bit, so the toggle never shows.
SHORT GetAsyncKeyState(int virtualKey) {
  return static_cast<SHORT>((GetKeyStateByte(virtualKey) & 0x80) ? 0x8000 : 0);
}

// The caller's buffer must have room for 256 bytes. They are read one at a time, so a key event
// handled on another thread meanwhile may show in only part of the copy.
BOOL GetKeyboardState(BYTE* state) {
  if (!state) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (int i = 0; i < 256; ++i) state[i] = GetKeyStateByte(i);
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = LastCursorPos();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // Stored first, so GetCursorPos returns the new place even when the real pointer isn't moved:
  // off the window thread, before video has started, or when no visible window contains the point.
  SetLastCursorPos(POINT{x, y});
  if (!VideoStarted() || GetCurrentThreadId() != WindowThreadId()) return TRUE;
  for (HWND window : TopLevelWindowsOf(GetCurrentThreadId())) {
    WindowObject* w = FindWindowObject(window);
    if (!w || !w->sdl || !w->visible) continue;
    const RECT c = ClientRectOnScreen(w);
    if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
      // SDL wants the point relative to the window, hence the subtraction; the search stops at the
      // first window that contains it.
      SDL_WarpMouseInWindow(w->sdl, x - c.left, y - c.top);
      break;
    }
  }
  return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WindowObject* w = FindWindowObject(track->hwndTrack);
  if (!w) return FALSE;
  if (track->dwFlags & TME_QUERY) {
    // A query answers by overwriting the caller's flags and changes no request.
    track->dwFlags = w->trackLeave ? TME_LEAVE : 0;
    return TRUE;
  }
  // A request without TME_LEAVE, such as one for hover alone, succeeds without any effect.
  if (!(track->dwFlags & TME_LEAVE)) return TRUE;
  // Tested before arming, because a cancel carries TME_LEAVE too and would otherwise set the
  // request it is meant to remove.
  if (track->dwFlags & TME_CANCEL) {
    w->trackLeave = false;
    return TRUE;
  }
  // With the pointer already outside, no leave event is due to answer the request, so the notice
  // is posted now and trackLeave isn't set.
  if (w->sdl && !w->mouseInside && VideoStarted()) {
    // Already outside: the notice comes at once.
    PostMessageA(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
    return TRUE;
  }
  // Stays set until the leave event in OnWindowEvent uses it up or a cancel clears it.
  w->trackLeave = true;
  return TRUE;
}

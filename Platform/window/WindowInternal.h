// Shared state of the window family: the window and class tables, the
// per-thread message queues and the SDL event translation.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "window/Window.h"

namespace kp::window {

// --- classes and windows (WindowSystem.cpp) ------------------------------------

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  int windowExtra = 0;  // bytes of window extra data (cbWndExtra)
  int windows = 0;      // live windows of the class
};

struct WindowObject {
  HWND handle = nullptr;
  WindowClass* cls = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string title;  // CP932
  HWND parent = nullptr;
  HMENU menu = nullptr;
  INT_PTR id = 0;  // a child's control id (the menu argument)
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;  // window extra data
  RECT rect{};              // window rectangle, screen coordinates
  RECT normalRect{};        // the restored window rectangle
  DWORD threadId = 0;
  SDL_Window* sdl = nullptr;
  DWORD sdlId = 0;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool destroying = false;
  bool trackLeave = false;        // a WM_MOUSELEAVE was asked for
  bool maximizeAccepted = false;  // the default handling carried out SC_MAXIMIZE
  bool mouseInside = false;
  bool frameRegained = false;  // shown or bordered again: the next move waits for the frame
};

// The table lock. Window fields other than the handle, the thread and the
// SDL id are only touched on the owner thread.
std::recursive_mutex& TableMutex();
// Null when the handle is not a live window (last error set).
WindowObject* FindWindowObject(HWND window);
HWND FindWindowBySdlId(DWORD sdlId);
// The owner thread of a window; false when it is not a live window.
bool GetWindowOwner(HWND window, DWORD* threadId);
// Calls the window's procedure (0 when there is none). The layer's own
// message WM_KP_BRING_FORWARD is handled here instead.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Posted by another thread to bring a top-level window forward on its own
// thread: restored when minimised, its last active pop-up made the
// foreground window.
constexpr UINT WM_KP_BRING_FORWARD = 0x03F0;
// Every live top-level window of a thread, in creation order.
std::vector<HWND> TopLevelWindowsOf(DWORD threadId);
// Every live window of a thread, children first.
std::vector<HWND> WindowsOfThread(DWORD threadId);

// The client rectangle in screen coordinates.
RECT ClientRectOnScreen(const WindowObject* w);
// Insets of the frame of the styles (left, top, right, bottom).
RECT FrameInsets(DWORD style, DWORD exStyle, bool menu);

// Activation bookkeeping: sends the deactivation messages to the previous
// window and the activation messages to the next one.
void ChangeActiveWindow(HWND next);
HWND ActiveWindow();

// Geometry changes reported by SDL (client origin and size).
void OnSdlMoved(WindowObject* w, int x, int y);
// The window's inside is at (x, y) on the screen: its rectangle follows (WM_MOVE).
void AdoptWindowPlace(WindowObject* w, int x, int y);
// Where the window's inside is on the screen. SDL learns a window manager's
// moves from events it may have missed or not yet read: an X window's place
// is asked of the X server (WindowPlaceX11.cpp).
void TrueWindowPosition(SDL_Window* sdl, int* x, int* y);
// Asks the window manager to put the window's inside at (x, y), its frame
// around it (an X window manager that takes _NET_MOVERESIZE_WINDOW); false
// where it can't be asked so.
bool AskWindowManagerToPlace(SDL_Window* sdl, int x, int y);
// Whether reading the window's X connection may find an event: one Xlib has
// read already, or bytes waiting on the connection. True for a window that is
// no X one.
bool X11InputMayWait(SDL_Window* sdl);
// The frame (left, top, right, bottom) the window manager puts around a framed
// window of fixed size and around one it may resize, asked before any is
// shown; false where it tells none (no X window manager, or one that does not
// take _NET_REQUEST_FRAME_EXTENTS).
bool AskWindowManagerFrames(RECT* fixedFrame, RECT* resizableFrame);
// Whether the message loop's look for window-system input is worth SDL's
// reading of it (window thread): see WindowSystem.cpp.
bool WindowSystemMayHaveInput();
void OnSdlResized(WindowObject* w, int width, int height);
void OnSdlMinimized(WindowObject* w);
void OnSdlMaximized(WindowObject* w);
void OnSdlRestored(WindowObject* w);
void OnSdlShown(WindowObject* w, bool shown);

// SDL video for windows: started on first use on the calling thread, which
// becomes the window thread. False without a display.
bool EnsureVideo();
bool VideoStarted();
DWORD WindowThreadId();
// The event type that wakes the window thread.
Uint32 WakeEventType();

// Screen-saver inhibit: applies the wanted state (window thread).
void UpdateScreenSaver();
// Puts the windows placed before the window manager's frame came back where
// they were asked, once it has come (window thread, from the message loop).
void PlaceWindowsAwaitingFrames();
// Whether a window waits for its frame, and how often a waiting message loop
// then looks (milliseconds).
bool WindowsAwaitFrames();
constexpr int kFrameLookMs = 20;

// --- caret (Caret.cpp) -----------------------------------------------------------

// Drops the caret a window being destroyed owns.
void ForgetCaretOf(HWND window);

// --- queues (MessageQueue.cpp) ------------------------------------------------------

struct ThreadQueue;

struct SentRecord {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;  // guarded by the sender's queue lock
  std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC procedure;
  DWORD due;
};

struct ThreadQueue {
  DWORD threadId = 0;
  std::mutex mutex;
  std::condition_variable condition;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentRecord>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool alive = true;
  std::atomic<bool> wakePending{false};
  DWORD lastMessageTime = 0;
  int servingSends = 0;  // depth of sent messages being handled (owner thread)
};

// The calling thread's queue (made on first use).
std::shared_ptr<ThreadQueue> CurrentQueue();
// The queue of a thread; null when it has none.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId);
// Adds a posted message and wakes the thread.
void PostToQueue(ThreadQueue* queue, const MSG& msg);
// Wakes a thread that waits for messages.
void WakeQueue(ThreadQueue* queue);
// Drops a destroyed window's posted messages and timers.
void ForgetWindowMessages(HWND window);
// Calls the wake hook (kp::platform::SetMessageWakeHook), when one is set.
void CallWakeHook();

// --- SDL events (SdlEvents.cpp) ---------------------------------------------------------

// Turns one SDL event into messages.
void HandleSdlEvent(const SDL_Event& event);
// A mouse move at the pointer's place, as the window system makes one when a
// window comes to lie under a resting pointer (a modal dialog over it ended):
// for a shown window of the display with the pointer inside its client area.
void SendPointerPlace(HWND window);
// The state of the key table as seen by the window functions.
void SetKeyStateByte(int virtualKey, BYTE value);
BYTE GetKeyStateByte(int virtualKey);
void ResetKeyState();
// The last seen mouse position (screen coordinates).
POINT LastCursorPos();
void SetLastCursorPos(POINT point);
// The MK_* flags of the current button and modifier state.
WPARAM MouseKeyFlags();

}  // namespace kp::window

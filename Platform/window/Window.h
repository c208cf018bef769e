// Windows, window classes, per-thread message queues, timers, accelerators,
// keyboard state, cursors and monitors over SDL2.
//
// Top-level windows are SDL windows made with SDL_WINDOW_OPENGL, so that the
// Direct3D layer can present into them. All SDL windows live on one thread,
// the window thread (the first thread that creates a window); only it reads
// SDL events, which it turns into window messages while it peeks, gets or
// waits for messages. Other threads post and send messages to it: a message
// sent from another thread waits in the receiving thread's queue until that
// thread peeks, gets or waits for messages (or serves sent messages with
// PM_QS_SENDMESSAGE), and the sender blocks until it has been handled.
//
// Window geometry follows the window system's model: the window rectangle
// in screen coordinates includes a frame of fixed metrics (caption 23,
// dialog frame 3, sizing frame 4, border 1 pixels) around the client area;
// the SDL window is the client area.
//
// Without a display (no DISPLAY or WAYLAND_DISPLAY and no SDL_VIDEODRIVER)
// windows cannot be created (ERROR_NOT_SUPPORTED); the screen then reads as
// one 1920x1080 display. Tests run under SDL_VIDEODRIVER=offscreen.
#pragma once

#include "window/WindowTypes.h"

struct SDL_Window;

// --- window classes ------------------------------------------------------------

// Class names are compared ignoring ASCII case. 0 with ERROR_CLASS_ALREADY_EXISTS
// when the name is taken.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
// FALSE with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* out);
ULONG_PTR GetClassLongPtrA(HWND window, int index);
ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value);

// --- windows -------------------------------------------------------------------

// Sends WM_NCCREATE, WM_CREATE (an answer of -1 fails the creation), WM_SIZE and
// WM_MOVE, then shows the window when the style has WS_VISIBLE. Positions and
// sizes are of the window rectangle; CW_USEDEFAULT places the window at
// (0, 0) or gives it 640 x 480.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// Owner thread only. Sends WM_DESTROY and WM_NCDESTROY, kills the window's
// timers, drops its queued messages and closes the SDL window.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
// Returns whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
// A child's position (CreateWindowExA, SetWindowPos, MoveWindow) is given in
// its parent's client coordinates; its window rectangle is kept on the screen
// and moves with the parent.
BOOL ScreenToClient(HWND window, POINT* point);
// Grows a client rectangle into the window rectangle of the styles.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR text, int size);
// A top-level window of that class (null: any) and title (null: any).
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
HWND GetLastActivePopup(HWND window);
// The parent given at creation (null for a top-level window).
HWND GetParent(HWND window);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

// Activation and focus. Activating a window sends WM_ACTIVATEAPP, WM_ACTIVATE
// and WM_SETFOCUS (deactivating the previous one first) at once; the window
// system's own focus changes arrive as SDL events and do the same.
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND window);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);
HWND GetFocus();
// Focusing a child window activates its top-level window first.
HWND SetFocus(HWND window);
// WS_DISABLED: a disabled window gets no keyboard or mouse input. Sends
// WM_ENABLE when the state changes; returns whether it was disabled before.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// The default handling of a message. Among others: WM_CLOSE destroys the
// window, WM_SYSCOMMAND carries out SC_CLOSE, SC_MINIMIZE, SC_MAXIMIZE and
// SC_RESTORE, WM_SYSKEYDOWN of Alt+F4 asks to close, WM_NCHITTEST answers where
// a point lies, WM_SETCURSOR sets the class cursor over the client area.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// --- messages --------------------------------------------------------------------

// To the window's thread; a null window posts to the calling thread.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once on the owner thread; from another thread
// queues the message and blocks (serving messages sent to the caller) until
// the owner thread has handled it. 0 when the window is gone.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE with ERROR_INVALID_THREAD_ID when the thread has no message queue
// (a thread gets one when it first calls a message function).
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Serves sent messages, turns waiting SDL events into messages, then returns
// the first matching message: posted messages in order, then WM_QUIT, then a
// due timer. A window filter of (HWND)-1 matches thread messages only.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Blocks until a matching message; 0 for WM_QUIT, else non-zero.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
// Blocks until a message, a due timer or WM_QUIT is waiting (serving sent
// messages meanwhile).
BOOL WaitMessage();
// WM_KEYDOWN / WM_SYSKEYDOWN of a character key post WM_CHAR / WM_SYSCHAR with
// its character (US layout, Shift and Caps Lock applied; Ctrl+letter gives 1..26).
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
void PostQuitMessage(int exitCode);
DWORD GetMessageTime();
// Whether the calling thread runs the window procedure for a message another
// thread sent.
BOOL InSendMessage();

// --- timers ------------------------------------------------------------------------

// WM_TIMER comes when the thread's queue holds no posted message; a late timer
// does not catch up. A window timer replaces one with the same id; without a
// window a new id is returned.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

// --- accelerators --------------------------------------------------------------------

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// A WM_KEYDOWN or WM_SYSKEYDOWN matching an entry (virtual key with Shift, Ctrl
// and Alt exactly as held) sends WM_COMMAND (command in the low word, 1 in the
// high word) to the window and returns non-zero.
int TranslateAcceleratorA(HWND window, HACCEL table, MSG* msg);

// --- keyboard and mouse state ------------------------------------------------------

// The state table is updated as SDL input events are turned into messages:
// bit 0x80 held, bit 0x01 toggled (Caps Lock, Num Lock and Scroll Lock from
// the keyboard's lock state, other keys on every press).
SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);
BOOL GetKeyboardState(BYTE* state);
// Where the mouse was last seen, in screen coordinates.
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
// Asks for one WM_MOUSELEAVE when the mouse leaves the window.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
// The input method: a null context turns text input off for the window.
HIMC ImmAssociateContext(HWND window, HIMC context);

// --- cursors and icons ----------------------------------------------------------------

// Cursor resources of a module: type RT_GROUP_CURSOR, the data the hot spot
// (x, y: 16-bit little-endian) followed by a BMP file of the picture.
#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
// System cursors by IDC_* (null instance), or the cursor resource of a
// module (integer names; the same cursor for every load). Null with
// ERROR_RESOURCE_NAME_NOT_FOUND (or the module's error) when there is none.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// IDI_APPLICATION with a null instance; otherwise the module's icon resource.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// Null hides the cursor over the program's windows; returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The display counter: the cursor shows while it is 0 or more.
int ShowCursor(BOOL show);
// Keeps the mouse in the rectangle (screen coordinates) while over a window
// of the program; null releases it.
BOOL ClipCursor(const RECT* rect);
BOOL DestroyCursor(HCURSOR cursor);

// Stock brushes WHITE_BRUSH .. NULL_BRUSH.
HGDIOBJ GetStockObject(int kind);

// --- screen and monitors -----------------------------------------------------------------

int GetSystemMetrics(int index);
// SPI_GETWORKAREA (RECT*), SPI_GETWHEELSCROLLLINES (UINT*, 3),
// SPI_GETSCREENSAVEACTIVE (BOOL*).
BOOL SystemParametersInfoA(UINT action, UINT param, PVOID value, UINT winIni);
// HMONITOR is the SDL display index + 1, as the Direct3D layer's adapters name them.
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
// MONITORINFO or MONITORINFOEXA by cbSize (device names "\\.\DISPLAYn").
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);

// --- display and system sleep --------------------------------------------------------------

// ES_CONTINUOUS | ES_DISPLAY_REQUIRED keeps the screen saver away until a call
// without ES_DISPLAY_REQUIRED; returns the previous state.
DWORD SetThreadExecutionState(DWORD flags);

// --- platform extensions --------------------------------------------------------------------

// Class style of windows that another toolkit shows (dialogs, tooltips): a
// top-level window of such a class has no SDL window and may live on any thread.
#define KP_CS_HOSTED 0x40000000u
// With KP_CS_HOSTED: a top-level window of the program's own class that the
// dialog toolkit shows as a frame window of its own (movable, resizable with
// WS_THICKFRAME, closed through WM_CLOSE) holding the window's controls. Its
// procedure leaves the frame's messages to DefWindowProcA as usual. Without
// the toolkit (no display) the window cannot be made. A child window of
// such a class is an area of its parent frame that holds controls of its own.
#define KP_CS_FRAME 0x20000000u

namespace kp::platform {

// The SDL window of a top-level window; null for anything else. Matches the
// Direct3D layer's window resolver.
SDL_Window* GetSdlWindow(HWND window);
// The window of an SDL window id; null when none.
HWND WindowFromSdlWindowId(DWORD sdlWindowId);
// Whether windows can be made (SDL video is or can be started).
bool WindowSystemAvailable();
// Keeps the screen saver away for the next holdMs milliseconds (renewed by
// each call) through the system's inhibit, never with synthetic input.
void KeepDisplayAwake(DWORD holdMs);
// One display: its bounds and its work area (the bounds less the panels), in
// screen coordinates.
struct DisplayArea {
  RECT bounds;
  RECT work;
};
// Tests: the screen and monitor queries (GetSystemMetrics, SPI_GETWORKAREA,
// MonitorFromPoint, MonitorFromWindow, GetMonitorInfoA) report these
// displays, the first the primary, in place of the system's; no displays
// give the system's back.
void SetDisplaysForTesting(const DisplayArea* areas, int count);
// The window rectangle of a top-level window whose inside is *rect, with the
// frame the window manager puts around such a window where it tells one (an X
// window manager, once video has started), the model's (AdjustWindowRectEx)
// otherwise: whether a work area holds the window, and where it lies whole on
// it. Windows are still placed and sized by the model's frame.
bool WindowManagerFrameRect(RECT* rect, DWORD style, DWORD exStyle);
// Tests: the window manager tells these frames (left, top, right, bottom)
// around framed windows of fixed size and around those it may resize (a
// sizing frame, or a maximise box); null gives the window manager's back.
void SetWindowManagerFramesForTesting(const RECT* fixedFrame, const RECT* resizableFrame);
// Destroys the calling thread's remaining windows and stops SDL video, so
// that a later window starts afresh (tests).
void ShutdownWindowSystem();
// The colour of a stock brush; false for another value.
bool GetBrushColor(HBRUSH brush, COLORREF* color);
// The default handling of a KP_CS_FRAME window's messages (DefWindowProcA
// calls it first); true when it handled the message. Set by the dialog
// toolkit's module.
typedef bool (*FrameWindowHandler)(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   LRESULT* result);
void SetFrameWindowHandler(FrameWindowHandler handler);
// A function called (from any thread) whenever a thread's queue is woken for a
// posted or sent message or a timer, so that a loop of another toolkit that
// waits for its own events can return and serve the queue; null removes it.
void SetMessageWakeHook(void (*hook)());
// Milliseconds until the calling thread's first timer is due (0: due now);
// INFINITE without timers.
DWORD NextTimerTimeout();

// Start-up overlap: starts SDL's video and loads the GL driver on a thread of
// their own (when there is a display), so that both run while the program
// reads its configuration and data. `afterVideo`, when given, runs on that
// thread once video has started (whether or not it could), before the driver
// loads. Every use of SDL's video by the window system, the device and the
// dialogs waits for the thread first; the first top-level window takes the
// loaded driver over. Once per process until the window system shuts down.
// True when the thread was started (and so will call `afterVideo`).
bool BeginEarlyVideoStart(void (*afterVideo)());
// Waits for that thread to end (nothing when none runs, or on the thread
// itself).
void AwaitEarlyVideoStart();

}  // namespace kp::platform

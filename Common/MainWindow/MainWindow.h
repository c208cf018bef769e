// The program's one top-level window: its class, creation and styles, the
// accelerator table, the window procedure (input, focus, cursor, size,
// display and power changes, close, the screen-mode switch and the private
// messages), and the letterbox that maps the 1024x576 virtual screen into
// the window. Main thread only.
#pragma once

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/VFS.h"
#include "window/Window.h"

// Private messages of the main window.
constexpr UINT WM_KP_SWITCH_SCREEN_MODE = WM_APP;  // switch windowed / full screen
constexpr UINT WM_KP_QUIT_REQUEST = 0x8001;        // destroy the window (quit)
// 0x8002 (a worker job finished, Lib/app/ThreadWorker.h) only wakes the loop;
// 0x8003 (a message-box request, Common/ErrorReport/ErrorHelpers.h) shows the
// box owned by the window and answers its result.

// Accelerator commands: Alt+Enter and Ctrl+Alt+F4.
constexpr WORD IDM_SWITCH_SCREEN_MODE = 40001;
constexpr WORD IDM_QUIT_AT_ONCE = 41485;

// The developer commands of a "cheat" run: F5 the scenario jump dialog, F6
// the log window, F7 the scenario variables' window.
constexpr WORD IDM_DEVELOPER_JUMP = 40101;
constexpr WORD IDM_DEVELOPER_LOG = 40102;
constexpr WORD IDM_DEVELOPER_VARIABLES = 40103;
typedef void (*MainWindowCommandHandler)(HWND window, WORD command);
// With a handler F5, F6 and F7 join the accelerators and their commands go to
// it; null takes them out again.
void SetDeveloperCommandHandler(MainWindowCommandHandler handler);

// Window timer 1 (100 ms): mouse idle time and cursor refresh.
constexpr UINT_PTR MAIN_WINDOW_TIMER = 1;
constexpr UINT MAIN_WINDOW_TIMER_PERIOD = 100;

// Registers the class: the instance name as class name, CS_HREDRAW |
// CS_VREDRAW, MainWindowProc, the icon as large and small icon, the cursor of
// the cursor-kind setting, the black stock brush. 0 (logged) on failure.
ATOM RegisterMainWindowClass(HINSTANCE instance, HICON icon);
// Records the instance and creates the window (framework name as title,
// windowed style, the stored window position, 1024 x 576; not yet shown),
// then installs the window's services (accelerators, the graphics window
// host, the worker's notices and wait pump, the error-box sender and the
// device's window binding). False when creation fails.
bool CreateMainWindow(HINSTANCE instance, int showCommand);
// Styles of mode 0 (windowed) and mode 1 (full screen) into styles[0..1];
// a null output logs "error" and gives false.
bool GetWindowStyles(SWindowStyle* styles);
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Switches between windowed and full-screen mode; false when the device
// could not be reset (the exit error is recorded).
bool ToggleScreenMode();
// The letterbox view of the window's area (the main window's inside as it
// now is; without one, 1024 x 576 windowed, else width x height) and the
// rectangle of the back buffer into which the frame draws the virtual screen
// (the back buffer 1024 x 768 windowed, else width x height), stretched over
// that area.
void SetupLetterbox(bool windowed, UINT width, UINT height, UINT screenWidth, UINT screenHeight,
                    UINT backBufferWidth, UINT backBufferHeight);
// The system's wheel-scroll-lines setting as last read (1 at start).
DWORD GetWheelScrollLines();

HWND GetMainWindow();
// Forgets the window (shut-down, after its destruction).
void ForgetMainWindow();
HINSTANCE GetModuleInstance();
HACCEL GetMainAccelerators();
const SLetterboxView* GetLetterboxView();
const SViewRect* GetVirtualScreenRect();
// Whether a leave notification has been requested since the mouse last left.
bool IsMouseTracked();
LRESULT GetLastHitTestCode();

// Start-up's choices that the window reads.
// The desktop cannot show the game in a window: no switch to windowed mode.
void SetFullScreenOnly(bool fullScreenOnly);
bool IsFullScreenOnly();
// The program's own instance name, the single-instance lock's and the main
// window class's until the product library names its own.
inline constexpr char kDefaultInstanceName[] =
    "QornCorp|kp7365-trial|{5C1E7A93-2B84-4F0D-9E36-71A8D4C2B0F5}";
// The class name (the program's instance name); null: kDefaultInstanceName.
void SetMainWindowClassName(const char* name);
const char* GetMainWindowClassName();
// The cursors of the cursor-kind setting: 0 the arrow, 1 the program's cursor
// (null: the arrow).
void SetMainWindowCursors(HCURSOR arrow, HCURSOR programCursor);
// The cursor of a cursor kind (1 the program's cursor when there is one,
// otherwise the arrow).
HCURSOR GetMainWindowCursor(DWORD kind);

// WM_DESTROY runs the destroy handler (the shut-down sequence). Without one
// the window kills its timer, clears the run flags, forgets itself and posts
// WM_QUIT with 0.
typedef void (*MainWindowDestroyHandler)(HWND window);
void SetMainWindowDestroyHandler(MainWindowDestroyHandler handler);

// The window's services, installed by CreateMainWindow; the release undoes
// them (tests and the end of the program).
void InstallMainWindowServices();
void ReleaseMainWindowServices();
// Back to the state at program start: wheel lines 1, the identity letterbox,
// no tracking, windowed-capable, default class name and cursors (tests).
void ResetMainWindowState();
// The window host the graphics object uses.
IGraphicsWindowHost* GetMainWindowHost();

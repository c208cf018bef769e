/*
 * Runs the game's main window: registers its class, creates it, answers its messages and switches
 * between windowed and full-screen display. The window procedure hands messages to small handlers
 * that share file-level state such as the window handle, the letterbox, the last hit-test code and
 * the run flags. Other layers reach the window through hooks that CreateMainWindow installs: the
 * graphics device, the thread worker, the error boxes and the Direct3D window lookup. The class
 * must be registered before the window is created, with its name and cursors set before that. A
 * mode switch resets the device first and then remakes the letterbox, which drawing, movies and
 * pointer input depend on.
 */
#include "Common/MainWindow/MainWindow.h"

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/FrameServices.h"
#include "Common/MainWindow/RunState.h"
#include "Common/MainWindow/TerminationSignal.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "d3d9/D3D9.h"
#include "window/MessageBox.h"

namespace {

// Without WS_THICKFRAME the player cannot resize the window by dragging its border, and without
// WS_VISIBLE it is created hidden.
constexpr DWORD kWindowedStyle =
    WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;  // 0x02CB0000
constexpr DWORD kFullScreenStyle = WS_POPUP | WS_CLIPCHILDREN;                    // 0x82000000
constexpr DWORD kFullScreenExStyle = WS_EX_TOPMOST;
constexpr DWORD kQuitConfirmation = 8;
constexpr INT kScreenWidth = 1024;
constexpr INT kScreenHeight = 576;

HWND g_mainWindow = nullptr;
HINSTANCE g_instance = nullptr;
HACCEL g_accelerators = nullptr;
MainWindowCommandHandler g_developerHandler = nullptr;
// True while a TrackMouseEvent request is pending. Such a request is used up by one WM_MOUSELEAVE,
// so the flag is cleared there and the next WM_NCHITTEST asks again.
bool g_mouseTracked = false;
// Kept from the latest WM_NCHITTEST because a timer tick or a button press carries no hit-test
// code. 0 means the pointer is not over the window.
LRESULT g_lastHitTest = 0;
DWORD g_wheelScrollLines = 1;
SLetterboxView g_letterbox{0, 0, 1024, 576, 1.0, 1.0};
SIZE g_letterboxArea{1024, 576};  // the area the letterbox was made for
SViewRect g_virtualScreenRect{0, 0, 1024, 576};
bool g_fullScreenOnly = false;
// Null selects kDefaultInstanceName. The pointer is kept, not a copy, so the string must outlive
// its use here.
const char* g_className = nullptr;
HCURSOR g_arrowCursor = nullptr;
HCURSOR g_programCursor = nullptr;
MainWindowDestroyHandler g_destroyHandler = nullptr;

class MainWindowHost final : public IGraphicsWindowHost {
 public:
  bool AdjustWindowRect(RECT* rect, DWORD style, DWORD exStyle) override {
    // FALSE says the window has no menu, so no menu height is added to the frame.
    return AdjustWindowRectEx(rect, style, FALSE, exStyle) != FALSE;
  }
  void SetWindowStyle(HWND window, DWORD style, DWORD exStyle) override {
    // Windows caches frame data, so a new style shows fully only after a later SetWindowPos with
    // SWP_FRAMECHANGED.
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(style));
    SetWindowLongA(window, GWL_EXSTYLE, static_cast<LONG>(exStyle));
  }
  bool SetWindowPos(HWND window, kp::graphics::ZOrder order, int x, int y, int width, int height,
                    DWORD flags) override {
    // An order that is neither Topmost nor NotTopmost puts the window at the top of its own group,
    // unless the flags ask for no change of order.
    HWND after = HWND_TOP;
    if (order == kp::graphics::ZOrder::Topmost) after = HWND_TOPMOST;
    if (order == kp::graphics::ZOrder::NotTopmost) after = HWND_NOTOPMOST;
    return ::SetWindowPos(window, after, x, y, width, height, flags) != FALSE;
  }
  void GetScreenSize(int* width, int* height) override {
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
  }
  bool GetBackgroundColor(HWND window, DWORD* colorRef) override {
    const HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrA(window, GCLP_HBRBACKGROUND));
    COLORREF color = 0;
    // On failure the caller's colour is left untouched, so it must check the result before reading
    // it.
    if (!kp::platform::GetBrushColor(brush, &color)) return false;
    *colorRef = color;
    return true;
  }
  bool GetMonitorRect(HMONITOR monitor, RECT* rect) override {
    MONITORINFO info{};
    // GetMonitorInfo rejects a structure whose size field is not filled in.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(monitor, &info)) return false;
    *rect = info.rcMonitor;
    return true;
  }
};

MainWindowHost g_host;

// --- services installed for other threads and layers ------------------------------

int SendErrorBoxToMainWindow(HWND window, const SErrorBoxRecord* record) {
  // The handle is read once so that the test and the send concern the same window, even if
  // ForgetMainWindow clears the global in between. With no live window the box opens on the
  // calling thread instead.
  const HWND target = g_mainWindow;
  if (!target || !IsWindow(target))
    return MessageBoxA(window, record->text, record->caption, record->type);
  // SendMessage blocks until the main thread has shown the box, so the record may live on the
  // caller's stack, and the pressed button comes back as the result.
  return static_cast<int>(
      SendMessageA(target, WM_KP_ERROR_BOX, 0, reinterpret_cast<LPARAM>(record)));
}

void PostWorkerNotice(HWND window, DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  // A message posted to a thread has no window, so DispatchMessage will not bring it to a window
  // procedure; the receiving loop has to pick it out itself.
  if (window)
    PostMessageA(window, message, wParam, lParam);
  else
    PostThreadMessageA(threadId, message, wParam, lParam);
}

// While the main thread waits in the worker, the message boxes other threads
// ask the main window for are still shown.
void ServeSentMessages() {
  MSG msg;
  // PeekMessage delivers pending sent messages to the window procedure as a side effect, which is
  // how WM_KP_ERROR_BOX gets through. The filter and PM_NOREMOVE leave posted messages and input
  // in the queue, and the result is of no interest.
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// --- handlers ------------------------------------------------------------------------

void DefaultDestroy(HWND window) {
  // The timer goes while the handle is still valid. Forgetting the handle makes later error boxes
  // open on their own thread rather than go to a dead window, and the quit message then ends the
  // message loop.
  KillTimer(window, MAIN_WINDOW_TIMER);
  ClearRunFlags(RUN_FLAGS_ALL);
  ForgetMainWindow();
  PostQuitMessage(0);
}

// True means the cursor has been dealt with, and WM_SETCURSOR must then return 1 so that Windows
// does not set it again. False leaves frames, borders and an inactive window to the default
// handling.
bool OnSetCursor(HWND window, LRESULT hitTest) {
  if (!IsWindowActive() || hitTest != HTCLIENT) return false;
  const DWORD delay = g_GameSystemInf.GetCursorHideDelay();
  // A delay of 0xFFFFFFFF means the cursor is not hidden for idleness. With a delay of 3000, an
  // idle time of 2999 still shows it and 3000 hides it.
  if (delay != 0xFFFFFFFFu && g_InputPlus.GetMouseIdleTime() >= delay) {
    SetCursor(nullptr);
    return true;
  }
  // The cursor comes from the window class, so it is the one chosen when RegisterMainWindowClass
  // ran.
  const HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCLP_HCURSOR));
  KP_FAIL_IF_MSG(!cursor, false, "the window class has no cursor");
  SetCursor(cursor);
  return true;
}

// After the timer and button downs: the cursor as it should be over the game.
void RefreshCursor(HWND window) {
  POINT point{};
  if (!GetCursorPos(&point) || !ScreenToClient(window, &point)) return;
  // Client coordinates with the far edges excluded: x = 1023 passes, x = 1024 does not. After
  // WM_MOUSELEAVE the stored hit test is 0, not HTCLIENT, so OnSetCursor does nothing.
  if (point.x >= 0 && point.x < kScreenWidth && point.y >= 0 && point.y < kScreenHeight)
    OnSetCursor(window, g_lastHitTest);
}

void OnFocusChange(bool active) {
  SetWindowActive(active);
  const bool pause = g_GameSystemInf.IsPauseWhenInactive();
  if (active) {
    // Set on gaining focus only; losing it does not clear the flag here.
    SetFocusGained(true);
    if (pause) GetFrameServices()->MovieResume();
  } else if (pause) {
    GetFrameServices()->MoviePause();
  }
}

void OnToggleScreenMode(HWND window) {
  // Every switch comes here (Alt+Enter, the maximise box, the settings
  // page): a desktop that cannot show the game's window keeps full screen.
  if (g_fullScreenOnly || IsIconic(window)) return;
  // While this flag is clear, FollowWindowSize ignores the WM_SIZE messages the switch itself
  // causes, so the letterbox is not remade from a half-changed window. It stays clear if the
  // switch fails.
  ClearRunFlags(RUN_FLAG_SCREEN_READY);
  if (ToggleScreenMode()) {
    SetRunFlags(RUN_FLAG_SCREEN_READY);
  } else {
    LOG_ERROR("the screen mode could not be switched");
    // Posted rather than called, so the window is destroyed only after this handler and whoever
    // sent the switch message have returned.
    PostMessageA(window, WM_KP_QUIT_REQUEST, 0, 0);
  }
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case IDM_SWITCH_SCREEN_MODE:
      // Sent, not posted: the switch has finished by the time the command returns.
      if (!g_fullScreenOnly) SendMessageA(window, WM_KP_SWITCH_SCREEN_MODE, 0, 0);
      return 0;
    case IDM_QUIT_AT_ONCE: PostMessageA(window, WM_KP_QUIT_REQUEST, 0, 0); return 0;
    case IDM_DEVELOPER_JUMP:
    case IDM_DEVELOPER_LOG:
    case IDM_DEVELOPER_VARIABLES:
      if (g_developerHandler) {
        // Of the developer commands, only those with a handler installed are consumed; otherwise
        // they go on to the default procedure.
        g_developerHandler(window, LOWORD(wParam));
        return 0;
      }
      return DefWindowProcA(window, WM_COMMAND, wParam, lParam);
    default: return DefWindowProcA(window, WM_COMMAND, wParam, lParam);
  }
}

LRESULT OnSysCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  // Windows uses the low four bits of the command itself, so they are masked off. A double click
  // on the title bar arrives as 0xF032 and becomes 0xF030, SC_MAXIMIZE.
  switch (wParam & 0xFFF0u) {
    case SC_MAXIMIZE:
      // The maximise box switches to full screen.
      if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
      if (!g_fullScreenOnly) SendMessageA(window, WM_KP_SWITCH_SCREEN_MODE, 0, 0);
      return 0;
    // Swallowed because the default handling of Alt or F10 would enter menu mode, whose own
    // message loop would hold up the game.
    case SC_KEYMENU: return 0;
    default: return DefWindowProcA(window, WM_SYSCOMMAND, wParam, lParam);
  }
}

LRESULT OnPowerBroadcast(HWND window, WPARAM event, LPARAM lParam) {
  switch (event) {
    case PBT_APMQUERYSUSPEND:
    case PBT_APMQUERYSTANDBY:
      // The denial is returned directly; passing the query on to DefWindowProc would grant it.
      if (g_GameSystemInf.IsPreventSuspend()) return BROADCAST_QUERY_DENY;
      break;
    case PBT_APMSUSPEND:
    case PBT_APMSTANDBY: LogPrintf(KP_HERE, LOG_LEVEL_INFO, "APM suspend."); break;
    case PBT_APMRESUMECRITICAL: LogPrintf(KP_HERE, LOG_LEVEL_INFO, "APM resume critical."); break;
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMESTANDBY: LogPrintf(KP_HERE, LOG_LEVEL_INFO, "APM resume suspend."); break;
    default: break;
  }
  return DefWindowProcA(window, WM_POWERBROADCAST, event, lParam);
}

// A window whose inside the window system gave another size than the one
// the letterbox was made for (outside a mode switch, which makes it anew):
// the picture and the pointer follow the new shape.
void FollowWindowSize(LPARAM size) {
  if (!(GetRunFlags() & RUN_FLAG_SCREEN_READY)) return;
  const INT width = LOWORD(size), height = HIWORD(size);
  // Zero sizes and an unchanged area are dropped. With an area of 1024 by 576, a message with that
  // size does nothing, while 1280 by 720 remakes the view. SetupLetterbox then records the new
  // area, so a repeat of the message is ignored.
  if (width <= 0 || height <= 0 || (width == g_letterboxArea.cx && height == g_letterboxArea.cy))
    return;
  const SBootSettings* boot = g_GameSystemInf.GetBootSettings();
  SetupLetterbox(g_GameSystemInf.IsWindowed(), boot->width, boot->height, 1024, 576, 1024, 768);
  GetFrameServices()->MovieSetView(g_letterbox);
}

LRESULT OnSize(HWND window, WPARAM kind, LPARAM lParam) {
  switch (kind) {
    case SIZE_RESTORED:
      FollowWindowSize(lParam);
      // In full-screen-only mode neither the colour-depth check nor the device test below is made.
      if (g_fullScreenOnly) {
        SetRunFlags(RUN_FLAG_NOT_MINIMIZED);
        return DefWindowProcA(window, WM_SIZE, kind, lParam);
      }
      if (GetRunFlags() & RUN_FLAG_COLOR_DEPTH) {
        g_Graphics.TestCooperativeLevel();
      } else {
        ReportErrorBox(KP_HERE, window, MB_ICONINFORMATION, "情報",
                       "１６ビットカラー以上にしてから実行して下さい。");
        ShowWindow(window, SW_MINIMIZE);
      }
      SetRunFlags(RUN_FLAG_NOT_MINIMIZED);
      return 0;
    case SIZE_MINIMIZED:
      ClearRunFlags(RUN_FLAG_NOT_MINIMIZED);
      return DefWindowProcA(window, WM_SIZE, kind, lParam);
    default: return DefWindowProcA(window, WM_SIZE, kind, lParam);
  }
}

LRESULT OnDisplayChange(WPARAM depth) {
  if (g_GameSystemInf.IsWindowed()) {
    // The message carries the new depth in bits per pixel. The flag set or cleared here is what
    // OnSize consults when the window is restored. In full screen the change is ignored.
    if (depth == 16 || depth == 24 || depth == 32) {
      SetRunFlags(RUN_FLAG_COLOR_DEPTH);
      g_Graphics.TestCooperativeLevel();
    } else {
      ClearRunFlags(RUN_FLAG_COLOR_DEPTH);
      if (g_mainWindow) ShowWindow(g_mainWindow, SW_MINIMIZE);
    }
  }
  return 0;
}

LRESULT OnClose(HWND window, LPARAM lParam) {
  if (g_GameSystemInf.IsConfirmEnabled(kQuitConfirmation)) {
    // MB_DEFBUTTON2 makes "No" the default, so a stray Enter does not end the game.
    const int answer = MessageBoxA(window, "ゲームを終了します。\nよろしいですか？",
                                   GetFrameworkName(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer != IDYES) return 0;
  }
  // Stopped only once quitting is certain, so a refused close leaves the movie playing.
  // DefWindowProc then destroys the window, which leads to WM_DESTROY.
  GetFrameServices()->MovieStop();
  return DefWindowProcA(window, WM_CLOSE, 0, lParam);
}

// The back buffer shown again when the window needs repainting between frames.
LRESULT OnEraseBackground(HWND window, WPARAM wParam, LPARAM lParam) {
  // Until every run flag is set, the default procedure paints with the class's black brush instead
  // of presenting.
  if ((GetRunFlags() & RUN_FLAGS_ALL) != RUN_FLAGS_ALL)
    return DefWindowProcA(window, WM_ERASEBKGND, wParam, lParam);
  if (g_Graphics.GetDevice() && !g_Graphics.IsDeviceLost())
    g_Graphics.Present(nullptr, nullptr, nullptr, nullptr);
  return 0;
}

}  // namespace

// --- class and creation --------------------------------------------------------------------

HCURSOR GetMainWindowCursor(DWORD kind) {
  // Kind 1 without a program cursor falls back to the arrow set by SetMainWindowCursors, then to
  // the system arrow.
  if (kind == 1 && g_programCursor) return g_programCursor;
  return g_arrowCursor ? g_arrowCursor : LoadCursorA(nullptr, IDC_ARROW);
}

ATOM RegisterMainWindowClass(HINSTANCE instance, HICON icon) {
  HCURSOR cursor = GetMainWindowCursor(g_GameSystemInf.GetCursorKind());
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.hCursor = cursor;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = GetMainWindowClassName();
  const ATOM atom = RegisterClassExA(&wc);
  if (atom == 0) LOG_ERROR("RegisterClassEx failed : code=%u", GetLastError());
  return atom;
}

bool CreateMainWindow(HINSTANCE instance, int /*showCommand*/) {
  g_instance = instance;
  SWindowStyle styles[2];
  GetWindowStyles(styles);
  // Messages such as WM_CREATE arrive during this call, while GetMainWindow() does not yet return
  // the new window; handlers must use the handle they are given. The size passed is the outer one,
  // frame included.
  const HWND window =
      CreateWindowExA(0, GetMainWindowClassName(), GetFrameworkName(), styles[0].style,
                      g_GameSystemInf.GetWindowLeft(), g_GameSystemInf.GetWindowTop(), kScreenWidth,
                      kScreenHeight, nullptr, nullptr, instance, nullptr);
  KP_FAIL_IF_MSG(!window, false, "CreateWindowEx failed : code=%u", GetLastError());
  g_mainWindow = window;
  InstallMainWindowServices();
  return true;
}

// The caller provides room for two entries: index 0 is windowed, index 1 full screen.
bool GetWindowStyles(SWindowStyle* styles) {
  KP_FAIL_IF(!styles, false);
  styles[0] = SWindowStyle{kWindowedStyle, 0};
  styles[1] = SWindowStyle{kFullScreenStyle, kFullScreenExStyle};
  return true;
}

// --- the window procedure ----------------------------------------------------------------------

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // Detaches the input method editor, so typed keys reach the game as plain key presses rather
      // than starting a text composition.
      ImmAssociateContext(window, nullptr);
      SetRunFlags(RUN_FLAG_NOT_MINIMIZED);
      return 0;
    case WM_DESTROY:
      // An installed handler replaces DefaultDestroy entirely: the timer, the run flags, the
      // stored handle and the quit message are then left to it.
      if (g_destroyHandler)
        g_destroyHandler(window);
      else
        DefaultDestroy(window);
      return 0;
    case WM_SIZE: return OnSize(window, wParam, lParam);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      OnFocusChange(message == WM_SETFOCUS);
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_CLOSE: return OnClose(window, lParam);
    case WM_ERASEBKGND: return OnEraseBackground(window, wParam, lParam);
    case WM_SETCURSOR:
      if (OnSetCursor(window, LOWORD(lParam))) return 1;
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_DISPLAYCHANGE: return OnDisplayChange(wParam);
    case WM_NCHITTEST: {
      if (!g_mouseTracked) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
        if (!TrackMouseEvent(&track)) LOG_ERROR("TrackMouseEvent failed");
        g_mouseTracked = true;
      }
      g_lastHitTest = DefWindowProcA(window, message, wParam, lParam);
      return g_lastHitTest;
    }
    case WM_KEYDOWN:
      g_InputPlus.OnKeyDown(static_cast<DWORD>(wParam));
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_COMMAND: return OnCommand(window, wParam, lParam);
    case WM_SYSCOMMAND: return OnSysCommand(window, wParam, lParam);
    case WM_TIMER:
      // SIGTERM or SIGINT: the program ends as it does when closed, unasked.
      // The quit message first ends any modal box or dialog whose loop this
      // runs in (unanswered); the message loop then destroys the window, so
      // the shut-down never runs under a box or a task procedure.
      if (wParam == MAIN_WINDOW_TIMER && TakeTerminationRequest() != 0) {
        LOG_INFO("termination signal : the program ends");
        PostQuitMessage(0);
        return 0;
      }
      // Idle time is updated first, so the cursor can vanish on the very tick that reaches the
      // delay. While the window is inactive neither step runs.
      if (wParam == MAIN_WINDOW_TIMER && IsWindowActive()) {
        g_InputPlus.UpdateIdleTime();
        RefreshCursor(window);
        return 0;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      g_InputPlus.OnMouseButtonDown(message);
      RefreshCursor(window);
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_MOUSEWHEEL: {
      OnMouseWheel(wParam);
      UINT lines = 1;
      // Read at each wheel turn so that a changed system setting takes effect at once. The value
      // is stored as given: it can be 0, or WHEEL_PAGESCROLL for a page at a time, and callers of
      // GetWheelScrollLines must cope with both.
      if (!SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 1;
      g_wheelScrollLines = lines;
      return 0;
    }
    case WM_POWERBROADCAST: return OnPowerBroadcast(window, wParam, lParam);
    case WM_MOUSELEAVE:
      g_lastHitTest = 0;
      g_mouseTracked = false;
      return 0;
    case WM_KP_SWITCH_SCREEN_MODE: OnToggleScreenMode(window); return 0;
    // Destroys the window without passing through WM_CLOSE, so there is no confirmation box.
    case WM_KP_QUIT_REQUEST: DestroyWindow(window); return 0;
    case WM_KP_ERROR_BOX: {
      const SErrorBoxRecord* record = reinterpret_cast<const SErrorBoxRecord*>(lParam);
      if (!record) return 0;
      return MessageBoxA(window, record->text, record->caption, record->type);
    }
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

// --- screen mode and letterbox --------------------------------------------------------------------

bool ToggleScreenMode() {
  IFrameServices* services = GetFrameServices();
  // The movie side is told before the setting flips and the device is reset.
  services->MovieBeginModeSwitch();
  g_GameSystemInf.SetWindowed(!g_GameSystemInf.IsWindowed());
  const bool windowed = g_GameSystemInf.IsWindowed();
  if (windowed) {
    g_Graphics.SetWindowedStyle(g_GameSystemInf.GetWindowLeft(), g_GameSystemInf.GetWindowTop());
  } else {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // Going to full screen, the window's place is saved before Reset can change it, for
    // SetWindowedStyle to use on the way back. rcNormalPosition is the restored place, even for a
    // minimised window.
    if (g_mainWindow && GetWindowPlacement(g_mainWindow, &placement))
      g_GameSystemInf.SetWindowPosition(placement.rcNormalPosition.left,
                                        placement.rcNormalPosition.top);
  }
  HRESULT hr = g_Graphics.TestCooperativeLevel();
  // A lost device is switched when it is reset.
  if (hr == D3DERR_DEVICELOST) return true;
  hr = g_Graphics.Reset(windowed ? 0 : 1, false);
  if (FAILED(hr)) {
    ExitErrorReprot(KP_HERE, EXIT_ERROR_GENERAL, EXIT_ERROR_TYPE_HR, static_cast<DWORD>(hr));
    return false;
  }
  const SBootSettings* boot = g_GameSystemInf.GetBootSettings();
  // Must follow Reset, because the window's inside is measured as it is now, and must precede
  // MovieSetView, which passes on the letterbox filled in here.
  SetupLetterbox(windowed, boot->width, boot->height, 1024, 576, 1024, 768);
  services->MovieSetView(g_letterbox);
  return true;
}

void SetupLetterbox(bool windowed, UINT width, UINT height, UINT /*screenWidth*/,
                    UINT /*screenHeight*/, UINT backBufferWidth, UINT backBufferHeight) {
  // The area is the window's inside as it now is. A full-screen window covers
  // its display at the display's own size, which is the back buffer's only
  // where the display takes the chosen mode: elsewhere the back buffer is
  // stretched over a display of another size and shape, and both the picture
  // and the pointer go through the letterbox of the display's shape. The
  // window's place or size before the switch plays no part.
  INT areaWidth = windowed ? kScreenWidth : static_cast<INT>(width);
  INT areaHeight = windowed ? kScreenHeight : static_cast<INT>(height);
  RECT client{};
  // Without a window, or with an empty inside as when minimised, the sizes chosen above stand:
  // 1024 by 576 windowed, otherwise the width and height passed in.
  if (g_mainWindow && GetClientRect(g_mainWindow, &client) && client.right > 0 &&
      client.bottom > 0) {
    areaWidth = client.right;
    areaHeight = client.bottom;
  }
  double scaleX = 1.0, scaleY = 1.0;
  ComputeLetterboxView(&g_letterbox, &scaleX, &scaleY, areaWidth, areaHeight);
  g_letterboxArea = SIZE{areaWidth, areaHeight};
  // The area and the target can differ. A window with a 1280 by 720 inside, called with the usual
  // 1024 by 768 back buffer, gives an area of 1280 by 720 and a target of 1024 by 768.
  const INT targetWidth = windowed ? static_cast<INT>(backBufferWidth) : static_cast<INT>(width);
  const INT targetHeight = windowed ? static_cast<INT>(backBufferHeight) : static_cast<INT>(height);
  FitRectKeepAspect(&g_virtualScreenRect, kScreenWidth, kScreenHeight, areaWidth, areaHeight,
                    targetWidth, targetHeight);
  SetInputLetterboxView(&g_letterbox);
}

DWORD GetWheelScrollLines() { return g_wheelScrollLines; }

// --- state --------------------------------------------------------------------------------------

HWND GetMainWindow() { return g_mainWindow; }

// Only drops the handle and the pointer state; it does not destroy the window. Clearing the
// tracking flag lets a later window ask for its own WM_MOUSELEAVE.
void ForgetMainWindow() {
  g_mainWindow = nullptr;
  g_mouseTracked = false;
  g_lastHitTest = 0;
}

HINSTANCE GetModuleInstance() { return g_instance; }
HACCEL GetMainAccelerators() { return g_accelerators; }
const SLetterboxView* GetLetterboxView() { return &g_letterbox; }
const SViewRect* GetVirtualScreenRect() { return &g_virtualScreenRect; }
bool IsMouseTracked() { return g_mouseTracked; }
LRESULT GetLastHitTestCode() { return g_lastHitTest; }
void SetFullScreenOnly(bool fullScreenOnly) { g_fullScreenOnly = fullScreenOnly; }
bool IsFullScreenOnly() { return g_fullScreenOnly; }
// Set this before registering the class and leave it alone until the window exists, since both
// steps look the name up and must find the same one.
void SetMainWindowClassName(const char* name) { g_className = name; }

const char* GetMainWindowClassName() { return g_className ? g_className : kDefaultInstanceName; }

void SetMainWindowCursors(HCURSOR arrow, HCURSOR programCursor) {
  g_arrowCursor = arrow;
  g_programCursor = programCursor;
}

// Null brings back DefaultDestroy.
void SetMainWindowDestroyHandler(MainWindowDestroyHandler handler) { g_destroyHandler = handler; }

// The table: Alt+Enter and Ctrl+Alt+F4, and F5 to F7 with a developer handler.
static void MakeAccelerators() {
  // The old table is destroyed here, so a handle fetched earlier from GetMainAccelerators is no
  // longer valid after a rebuild.
  if (g_accelerators) DestroyAcceleratorTable(g_accelerators);
  const ACCEL entries[] = {
      {FVIRTKEY | FALT, VK_RETURN, IDM_SWITCH_SCREEN_MODE},
      {FVIRTKEY | FCONTROL | FALT, VK_F4, IDM_QUIT_AT_ONCE},
      {FVIRTKEY, VK_F5, IDM_DEVELOPER_JUMP},
      {FVIRTKEY, VK_F6, IDM_DEVELOPER_LOG},
      {FVIRTKEY, VK_F7, IDM_DEVELOPER_VARIABLES},
  };
  // The count cuts the array short, so the order matters: the two general entries must stay first
  // and the three developer ones last.
  g_accelerators = CreateAcceleratorTableA(entries, g_developerHandler ? 5 : 2);
  if (!g_accelerators) LOG_ERROR("the accelerator table could not be made");
}

void SetDeveloperCommandHandler(MainWindowCommandHandler handler) {
  g_developerHandler = handler;
  // Before the first table exists the handler is merely stored, and MakeAccelerators takes it into
  // account when InstallMainWindowServices runs.
  if (g_accelerators) MakeAccelerators();
}

void InstallMainWindowServices() {
  // An existing table is kept, so calling this again only sets the hooks anew.
  if (!g_accelerators) MakeAccelerators();
  g_Graphics.SetWindowHost(&g_host);
  SetThreadWorkerNotifyPoster(&PostWorkerNotice);
  SetThreadWorkerWaitPump(&ServeSentMessages);
  SetErrorBoxSender(&SendErrorBoxToMainWindow);
  KpD3D9SetWindowResolver(&kp::platform::GetSdlWindow);
}

void ReleaseMainWindowServices() {
  if (g_accelerators) DestroyAcceleratorTable(g_accelerators);
  // Nulled so that a later InstallMainWindowServices makes a fresh table instead of keeping a
  // destroyed one.
  g_accelerators = nullptr;
  g_Graphics.SetWindowHost(nullptr);
  SetThreadWorkerNotifyPoster(nullptr);
  SetThreadWorkerWaitPump(nullptr);
  SetErrorBoxSender(nullptr);
  KpD3D9SetWindowResolver(nullptr);
}

// Puts the state back to its starting values without destroying the window or removing the hooks.
// The module instance, the accelerator table and the developer handler keep their values; the
// table is freed by ReleaseMainWindowServices.
void ResetMainWindowState() {
  ForgetMainWindow();
  g_wheelScrollLines = 1;
  g_letterbox = SLetterboxView{0, 0, 1024, 576, 1.0, 1.0};
  g_letterboxArea = SIZE{1024, 576};
  g_virtualScreenRect = SViewRect{0, 0, 1024, 576};
  SetInputLetterboxView(&g_letterbox);
  g_fullScreenOnly = false;
  g_className = nullptr;
  g_arrowCursor = nullptr;
  g_programCursor = nullptr;
  g_destroyHandler = nullptr;
}

IGraphicsWindowHost* GetMainWindowHost() { return &g_host; }

/*
 * Runs the program's main loop: RunMessageLoop empties the message queue, then runs one frame
 * through the replaceable frame function, or sleeps until a message comes when frames are not
 * allowed. RunFrame goes from device check to clock, input, tasks, drawing, presentation and one
 * paced sleep, and its order matters because later steps use the times and input of earlier ones.
 * Run flags, window activity and frame settings are file-level variables shared through small
 * accessors. Clock, sleep, sound and movie work goes through a replaceable services object.
 */
#include "Common/main/MainLoop.h"

#include <algorithm>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PresentPacing.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"
#include "Lib/app/ThreadWorker.h"
#include "window/Window.h"

namespace {

constexpr DWORD kClickActions = 0x1 | 0x2;
constexpr DWORD kFastForwardAction = 0x1000;

DWORD g_runFlags = 0;
bool g_windowActive = false;
bool g_focusGained = false;
FrameFunction g_frameFunction = &RunFrame;
SFrameCounter g_frameCounter{};
DWORD g_frameTimeOverride = 0;
bool g_playTimeFlag = false;
bool g_mouseActiveInput = false;
LONG g_keepAwakeCountdown = static_cast<LONG>(kKeepAwakeInterval);
DWORD g_lastMousePos = 0;
bool g_hasMousePos = false;

IFrameServices g_defaultServices;
// Never null: SetFrameServices puts the default object back when given null, so callers use it
// unchecked.
IFrameServices* g_services = &g_defaultServices;

// Steps 6 to 9: mouse position, input, keep-awake, mouse-or-keys.
void UpdateFrameInput(DWORD rawStep, DWORD clampedStep) {
  const HWND window = GetMainWindow();
  POINT point{};
  if (window && IsMouseTracked() && GetCursorPos(&point) && ScreenToClient(window, &point)) {
    // Packs x into the low word and y into the high word: (300, 200) becomes 0x00C8012C. Without
    // the masks, a negative x left of the client area would spill its sign bits into y.
    const DWORD packed =
        (static_cast<DWORD>(point.x) & 0xFFFFu) | ((static_cast<DWORD>(point.y) & 0xFFFFu) << 16);
    g_InputPlus.SetMousePos(packed);
    // The first sample has nothing to compare with, so it is stored without counting as a
    // movement.
    if (g_hasMousePos && packed != g_lastMousePos) g_mouseActiveInput = true;
    g_lastMousePos = packed;
    g_hasMousePos = true;
  }

  const bool foreground = window != nullptr && GetForegroundWindow() == window;
  // The active flag alone is not enough; the window must also be the foreground window. The focus
  // flag is consumed here and cleared at the end of RunFrame.
  g_InputPlus.Update(g_windowActive && foreground, g_focusGained, clampedStep);

  // Keep the screen saver away while the player plays: pads do not count as
  // activity for the system. The platform's inhibit is renewed instead of
  // sending a key press.
  g_keepAwakeCountdown -= static_cast<LONG>(rawStep);
  const DWORD held = g_InputPlus.GetHeldActions();
  const DWORD pressed = g_InputPlus.GetPressedActions();
  // A new press renews the hold at once, while an action merely held renews it when the countdown
  // has run out. Without input the countdown rests at 0, so the next held action renews
  // immediately.
  if (foreground && (held | pressed) != 0 && (g_keepAwakeCountdown <= 0 || pressed != 0)) {
    g_keepAwakeCountdown = static_cast<LONG>(kKeepAwakeInterval);
    kp::platform::KeepDisplayAwake(kKeepAwakeHold);
  }
  if (g_keepAwakeCountdown < 0) g_keepAwakeCountdown = 0;

  const DWORD any =
      held | pressed | g_InputPlus.GetRepeatActions() | g_InputPlus.GetReleasedActions();
  // Click actions win, even on release or repeat. Otherwise another held action switches to keys,
  // and fast-forward alone changes nothing: held 0x11 gives true, 0x10 gives false, 0x1000 keeps
  // the previous value.
  if (any & kClickActions)
    g_mouseActiveInput = true;
  else if (held & ~(kClickActions | kFastForwardAction))
    g_mouseActiveInput = false;
}

// Step 13: the virtual screen, scaled into the back buffer.
void DrawVirtualScreen() {
  if (!IsVirtualScreenInUse() || !g_VFS.HasTarget()) return;
  // Closes the BeginRender that RunFrame made before the task controller drew.
  g_VFS.EndRender();
  g_Graphics.Clear();
  g_Graphics.BeginScene();
  g_Graphics.ApplyStateBlock();
  g_Graphics.EndScene();
  D3DTEXTUREFILTERTYPE minFilter = D3DTEXF_LINEAR, magFilter = D3DTEXF_LINEAR;
  GetVirtualScreenFilters(g_Graphics.GetWindowMode(), &minFilter, &magFilter);
  const SViewRect* rect = GetVirtualScreenRect();
  const HRESULT hr = g_VFS.Draw(rect->x, rect->y, rect->width, rect->height, minFilter, magFilter);
  // A failed draw is logged but does not stop the frame, which goes on to sound, presentation and
  // pacing.
  if (FAILED(hr)) LogHResultError(KP_HERE, hr);
}

}  // namespace

// --- run flags ----------------------------------------------------------------------

DWORD GetRunFlags() { return g_runFlags; }
void SetRunFlags(DWORD bits) { g_runFlags |= bits; }
void ClearRunFlags(DWORD bits) { g_runFlags &= ~bits; }
bool IsWindowActive() { return g_windowActive; }
void SetWindowActive(bool active) { g_windowActive = active; }
bool IsFocusGained() { return g_focusGained; }
void SetFocusGained(bool gained) { g_focusGained = gained; }

// Every bit of RUN_FLAGS_ALL must be set, so clearing one of them is enough to stop frames. An
// inactive window stops them only when the pause setting is on.
bool IsFrameAllowed() {
  return (g_windowActive || !g_GameSystemInf.IsPauseWhenInactive()) &&
         (g_runFlags & RUN_FLAGS_ALL) == RUN_FLAGS_ALL;
}

// --- services ------------------------------------------------------------------------

void SetFrameServices(IFrameServices* services) {
  g_services = services ? services : &g_defaultServices;
}
IFrameServices* GetFrameServices() { return g_services; }

// --- pacing ----------------------------------------------------------------------------

SFramePacing DecideFramePacing(DWORD frameTime, DWORD frameTimeOverride, bool skipMode,
                               bool fastForwardHeld, bool verticalSync, bool discardRequested,
                               bool jobRunning) {
  SFramePacing pacing;
  // An override of 0 means none, and the configured frame time applies.
  pacing.target = frameTimeOverride != 0 ? frameTimeOverride : frameTime;
  pacing.noWait = skipMode || fastForwardHeld || verticalSync || discardRequested;
  if (jobRunning) {
    // A running job raises a shorter target to the job's frame time, and skip mode, fast-forward
    // and a clock discard no longer cancel the wait. Vertical sync still does.
    pacing.target = std::max(pacing.target, kFrameTimeWhileJob);
    pacing.noWait = verticalSync;
  }
  return pacing;
}

DWORD FrameSleepTime(DWORD elapsed, const SFramePacing& pacing) {
  // With a target of 16 and 5 ms elapsed, 11 ms remain, or the minimum sleep if that is longer.
  // Testing elapsed first keeps the unsigned subtraction from wrapping.
  if (elapsed < pacing.target && !pacing.noWait)
    return std::max(kFrameMinimumSleep, pacing.target - elapsed);
  return kFrameMinimumSleep;
}

// --- frame counter ------------------------------------------------------------------------

const SFrameCounter& GetFrameCounter() { return g_frameCounter; }

void FrameRateTick() { FrameRateTickAt(g_services->Now()); }

void FrameRateTickAt(DWORD now) {
  ++g_frameCounter.count;
  g_frameCounter.lastTime = now;
  // Unsigned subtraction gives the right length even when the millisecond counter wraps between
  // the two times.
  const DWORD length = now - g_frameCounter.windowStartTime;
  // The rate changes only when at least a second has passed and holds its value in between.
  // Dividing by the real length corrects for overshoot: 61 frames in 1016 ms give 60.
  if (length >= 1000) {
    g_frameCounter.framesPerSecond =
        (g_frameCounter.count - g_frameCounter.windowStartCount) * 1000 / length;
    g_frameCounter.windowStartTime = now;
    g_frameCounter.windowStartCount = g_frameCounter.count;
  }
}

// --- per-frame state -----------------------------------------------------------------------

void SetFrameTimeOverride(DWORD milliseconds) { g_frameTimeOverride = milliseconds; }
DWORD GetFrameTimeOverride() { return g_frameTimeOverride; }
void SetPlayTimeFlag(bool playing) { g_playTimeFlag = playing; }
bool IsPlayTimeFlag() { return g_playTimeFlag; }
bool IsMouseActiveInput() { return g_mouseActiveInput; }
void SetMouseActiveInput(bool active) { g_mouseActiveInput = active; }
LONG GetKeepAwakeCountdown() { return g_keepAwakeCountdown; }

// Clears the run flags too, so frames stay blocked until they are set again. The services object
// is left as it is.
void ResetFrameState() {
  g_runFlags = 0;
  g_windowActive = false;
  g_focusGained = false;
  g_frameFunction = &RunFrame;
  g_frameCounter = SFrameCounter{};
  g_frameTimeOverride = 0;
  g_playTimeFlag = false;
  g_mouseActiveInput = false;
  g_keepAwakeCountdown = static_cast<LONG>(kKeepAwakeInterval);
  g_lastMousePos = 0;
  g_hasMousePos = false;
}

// --- the frame ------------------------------------------------------------------------------

bool RunFrame() {
  // Held for the whole frame, so a replacement made by a task takes effect from the next one.
  IFrameServices* services = g_services;

  // 1. Device loss: try to restore; a device that stays lost skips the frame.
  if (FAILED(g_Graphics.TestCooperativeLevel())) {
    const HRESULT hr = g_Graphics.RestoreDevice(true);
    if (FAILED(hr)) {
      ExitErrorReprot(KP_HERE, EXIT_ERROR_GENERAL, EXIT_ERROR_TYPE_HR, static_cast<DWORD>(hr));
      return false;
    }
    // RestoreDevice can succeed while the device is still lost. Returning true keeps the loop
    // alive for another try, whereas false would start the program's exit.
    if (g_Graphics.IsDeviceLost()) {
      // Not ready to be reset yet: wait a little instead of trying again at
      // once, so that the loop does not spin at full speed.
      services->Sleep(kLostDeviceRetryWait);
      return true;
    }
    g_Graphics.ClearResetFlag();
    RequestClockReset();
  }

  // 2.-4. The clock, the play time and the worker's time.
  g_GameClock.TickAt(services->Now());
  // The raw step feeds play time, the worker and the keep-awake countdown; the clamped step feeds
  // input, the voice fade and the wheel.
  const DWORD rawStep = g_GameClock.GetRawStep();
  const DWORD clampedStep = g_GameClock.GetClampedStep();
  if (g_playTimeFlag) services->AddPlayTime(rawStep);
  g_ThreadWorker.Tick(rawStep);

  // 5.
  KP_FAIL_IF_MSG(!g_Graphics.GetDevice(), false, "no graphics device");

  // 6.-9.
  UpdateFrameInput(rawStep, clampedStep);

  // 10.-12.
  services->StepVoicePlaybackFade(clampedStep);
  // Has to come before the controller's frame, so that what the tasks draw goes to the virtual
  // screen.
  if (IsVirtualScreenInUse()) g_VFS.BeginRender();
  CTaskController* controller = GetTaskController();
  KP_FAIL_IF_MSG(!controller, false, "no task controller");
  // A false result leaves at once, without drawing or presenting, and makes the loop call
  // ExitApplication.
  if (!controller->Frame()) return false;

  // 13.-15.
  DrawVirtualScreen();
  services->PlayRequestedSystemSe();
  services->DrawDebugOverlay();
  // During a movie the frame is not presented here; RunMessageLoop shows the movie's picture after
  // this function returns.
  if (!services->IsMoviePlaying()) {
    if (FAILED(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr)))
      g_Graphics.TestCooperativeLevel();
  }

  // 16.-17.
  FrameRateTickAt(services->Now());
  const bool jobRunning = g_ThreadWorker.IsBusy();
  const SFramePacing pacing =
      DecideFramePacing(g_GameSystemInf.GetFrameTime(), g_frameTimeOverride, IsSkipMode(),
                        g_InputPlus.IsHeld(kFastForwardAction) != 0, g_Graphics.IsVSyncEnabled(),
                        g_GameClock.IsDiscardRequested(), jobRunning);
  const DWORD now = services->Now();
  // One sleep a frame: a present left out as a repeat owes the refresh it
  // would have waited for, and that wait is part of this one.
  const DWORD presentWait = TakeFramePresentWait();
  // The longer wait decides: with 6 ms of pacing and 10 ms owed by the present, the deadline is
  // now + 10. Adding them would slow the frame rate.
  services->SleepUntil(
      now + std::max(FrameSleepTime(g_GameClock.TimeSinceLastTickAt(now), pacing), presentWait),
      kFrameMinimumSleep);

  // 18.
  EndFrameWheel(clampedStep);
  g_InputPlus.EndFrame();
  g_GameClock.StampFrameEndAt(services->Now());
  // The flag therefore lasts for one completed frame. The early returns above leave it set for the
  // next one.
  g_focusGained = false;
  return true;
}

void SetFrameFunction(FrameFunction function) { g_frameFunction = function ? function : &RunFrame; }
FrameFunction GetFrameFunction() { return g_frameFunction; }

void ExitApplication() {
  const HWND window = GetMainWindow();
  ShowExitErrorBox(window);
  if (window) {
    // Posted rather than handled on the spot, so the loop receives the request as an ordinary
    // message after this call has returned.
    PostMessageA(window, WM_KP_QUIT_REQUEST, 0, 0);
  } else {
    // Without a window nothing would end the loop: the failing frame would
    // run again and again.
    ClearRunFlags(RUN_FLAG_RUNNING);
    PostQuitMessage(0);
  }
}

int RunMessageLoop() {
  MSG msg;
  for (;;) {
    // Each handled message leads back here, so a frame runs only once the queue is empty.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // A quit while the window lives (a termination signal) closes the
        // window first: its destruction runs the shut-down and quits again.
        const HWND window = GetMainWindow();
        if (window && IsWindow(window)) {
          DestroyWindow(window);
          continue;
        }
        return static_cast<int>(msg.wParam);
      }
      const HWND window = GetMainWindow();
      const HACCEL accelerators = GetMainAccelerators();
      // A message translated as an accelerator is already handled and must not be dispatched
      // again.
      if (!window || !accelerators || !TranslateAcceleratorA(window, accelerators, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      continue;
    }
    if (IsFrameAllowed()) {
      if (!g_frameFunction()) ExitApplication();
      // A playing movie owns the screen: its frames are shown from here.
      g_services->PresentMovieFrame();
    } else {
      // Blocks without using processor time. The conditions for a frame are tested again only
      // after a message arrives, so whatever allows frames again has to come with one.
      WaitMessage();
    }
  }
}

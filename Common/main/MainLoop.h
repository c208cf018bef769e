// The main thread's message loop and the paced frame it runs while no
// message waits: device loss, the frame clock, the worker's time, input, the
// task controller, the virtual screen drawn into the back buffer, presenting
// and pacing to the target frame time. Also the run flags that gate the
// frame, the frame counter, and the keep-awake that keeps the screen saver
// away while the player plays. Main thread only.
#pragma once

#include "Common/DirectGraphics/VFS.h"
#include "Common/MainWindow/FrameServices.h"
#include "Common/MainWindow/RunState.h"
#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

// The frame gate: every run flag set, and the window active unless the
// pause-when-inactive setting is off.
bool IsFrameAllowed();

// --- the loop and the frame -----------------------------------------------------------

// One frame; false ends the application.
bool RunFrame();
// The loop reaches the frame through this pointer (RunFrame unless replaced).
typedef bool (*FrameFunction)();
void SetFrameFunction(FrameFunction function);
FrameFunction GetFrameFunction();

// Runs until WM_QUIT and returns its parameter: peeks and removes messages,
// lets the main window's accelerators translate them or translates and
// dispatches them; with none waiting it runs one frame when the gate is open
// (calling ExitApplication when the frame returns false), else waits for the
// next message.
int RunMessageLoop();

// Shows a recorded exit error with the main window as owner, then posts the
// quit request (0x8001) to the main window; without a window it ends the
// loop (WM_QUIT with 0).
void ExitApplication();

// --- frame counter (SFrameCounter and GetFrameCounter are in RunState.h) ------------

void FrameRateTick();
void FrameRateTickAt(DWORD now);

// --- per-frame state -----------------------------------------------------------------------

// (The frame-time override and the mouse-input flag are in RunState.h.)
// Milliseconds until the next keep-awake; 1000 at start.
LONG GetKeepAwakeCountdown();
// Back to the state at program start (counters, flags, override); tests.
void ResetFrameState();

// --- pacing ----------------------------------------------------------------------------------

constexpr DWORD kFrameMinimumSleep = 4;   // every frame sleeps at least this
constexpr DWORD kFrameTimeWhileJob = 33;  // the least frame time while a worker job runs
constexpr DWORD kKeepAwakeInterval = 1000;
constexpr DWORD kKeepAwakeHold = 2000;  // how long one keep-awake keeps the screen on
// While the device stays lost the frame waits this long before the next try.
constexpr DWORD kLostDeviceRetryWait = 50;

struct SFramePacing {
  DWORD target;  // frame time in milliseconds
  bool noWait;   // sleep only the minimum
};

// The target frame time (the settings' frame time, or the override when not
// 0) and whether the frame skips waiting: skip mode, fast-forward held,
// vertical sync or a discard request; while a worker job runs the target is
// at least 33 ms and only vertical sync skips waiting.
SFramePacing DecideFramePacing(DWORD frameTime, DWORD frameTimeOverride, bool skipMode,
                               bool fastForwardHeld, bool verticalSync, bool discardRequested,
                               bool jobRunning);
// The sleep after a frame that took elapsed ms since the clock's tick: the
// rest of the target, at least 4 ms; 4 ms when waiting is skipped or the
// frame was too long. The frame sleeps to the instant this names: the
// millisecond clock's now plus the sleep (and at least 4 ms), which is the
// clock's tick plus the target while the frame waits for it.
DWORD FrameSleepTime(DWORD elapsed, const SFramePacing& pacing);

// The main thread's message loop and the paced frame it runs while no
// message waits: device loss, the frame clock, the worker's time, input, the
// task controller, the virtual screen drawn into the back buffer, presenting
// and pacing to the target frame time. Also the run flags that gate the
// frame, the frame counter, and the keep-awake that keeps the screen saver
// away while the player plays. Main thread only.
#pragma once

#include "Common/DirectGraphics/VFS.h"
#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

// --- run flags -------------------------------------------------------------------

enum : DWORD {
  RUN_FLAG_RUNNING = 0x1,        // the program runs
  RUN_FLAG_COLOR_DEPTH = 0x2,    // the desktop has at least 16-bit colour
  RUN_FLAG_SCREEN_READY = 0x4,   // no screen-mode switch in progress
  RUN_FLAG_NOT_MINIMIZED = 0x8,  // the main window is not minimised
  RUN_FLAGS_ALL = 0xF,
};

DWORD GetRunFlags();
void SetRunFlags(DWORD bits);
void ClearRunFlags(DWORD bits);

// Set and cleared by the main window's focus messages.
bool IsWindowActive();
void SetWindowActive(bool active);
// Set when the main window gains the focus; cleared at the end of every frame.
bool IsFocusGained();
void SetFocusGained(bool gained);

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

// --- frame counter ------------------------------------------------------------------------

struct SFrameCounter {
  DWORD count;             // incremented once per frame
  DWORD windowStartCount;  // count at the start of the measuring window
  DWORD windowStartTime;   // time at the start of the measuring window
  DWORD lastTime;          // time of the last tick
  DWORD framesPerSecond;   // recomputed when a window of 1000 ms or more ends
};

const SFrameCounter& GetFrameCounter();
void FrameRateTick();
void FrameRateTickAt(DWORD now);

// --- per-frame state -----------------------------------------------------------------------

// Replaces the settings' frame time while not 0 (the staff roll sets 16).
void SetFrameTimeOverride(DWORD milliseconds);
DWORD GetFrameTimeOverride();
// Set by the adventure part while a game is played: the raw step is added to
// the play time.
void SetPlayTimeFlag(bool playing);
bool IsPlayTimeFlag();
// Whether the player is using the mouse (rather than keys or a pad).
bool IsMouseActiveInput();
// Milliseconds until the next keep-awake; 1000 at start.
LONG GetKeepAwakeCountdown();
// Back to the state at program start (counters, flags, override); tests.
void ResetFrameState();

// --- pacing ----------------------------------------------------------------------------------

constexpr DWORD kFrameMinimumSleep = 4;    // every frame sleeps at least this
constexpr DWORD kFrameTimeWhileJob = 33;   // the least frame time while a worker job runs
constexpr DWORD kKeepAwakeInterval = 1000;
constexpr DWORD kKeepAwakeHold = 2000;     // how long one keep-awake keeps the screen on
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

// --- services of other subsystems --------------------------------------------------------------

// What the frame and the main window need of the sound, save-data, movie
// and debug subsystems, and of time. Start-up installs an implementation
// that forwards to them; the defaults use the system's clock and sleep and
// do nothing for the subsystems.
class IFrameServices {
 public:
  virtual ~IFrameServices() = default;
  virtual DWORD Now() { return timeGetTime(); }
  virtual void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }
  // Sleeps until Now() reaches the deadline (an absolute instant on the
  // monotonic clock, so that frames end where the pacing rule says rather
  // than wherever relative sleeps add up to), and at least `minimum` ms.
  virtual void SleepUntil(DWORD deadline, DWORD minimum) {
    kp::platform::SleepUntil(deadline, minimum);
  }
  // Save data: the 64-bit play time grows by the step (capped at 999 hours).
  virtual void AddPlayTime(DWORD /*milliseconds*/) {}
  // Debug tools: the debug text overlay.
  virtual void DrawDebugOverlay() {}
  // Sound: the voice-playback fade and a requested system sound effect.
  virtual void StepVoicePlaybackFade(DWORD /*step*/) {}
  virtual void PlayRequestedSystemSe() {}
  // Movies: a playing movie owns the screen (the frame does not present).
  virtual bool IsMoviePlaying() { return false; }
  virtual void MovieStop() {}
  virtual void MoviePause() {}
  virtual void MovieResume() {}
  virtual void MovieBeginModeSwitch() {}
  virtual void MovieSetView(const SLetterboxView& /*view*/) {}
};

// Null restores the defaults.
void SetFrameServices(IFrameServices* services);
IFrameServices* GetFrameServices();

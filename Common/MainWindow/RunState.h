// The state the main window and the parts set for the frame loop (defined
// with the loop, Common/main/MainLoop.cpp): the run flags that gate the
// frame, the window's focus, whether a game is being played, the frame
// counter, the frame-time override and the input the player uses. Main
// thread only.
#pragma once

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

// Set by the adventure part while a game is played: the raw step is added to
// the play time.
void SetPlayTimeFlag(bool playing);
bool IsPlayTimeFlag();

// True when the command line held the word "cheat" (set by start-up).
bool IsCheatMode();

// --- per-frame state -------------------------------------------------------------

struct SFrameCounter {
  DWORD count;             // incremented once per frame
  DWORD windowStartCount;  // count at the start of the measuring window
  DWORD windowStartTime;   // time at the start of the measuring window
  DWORD lastTime;          // time of the last tick
  DWORD framesPerSecond;   // recomputed when a window of 1000 ms or more ends
};

const SFrameCounter& GetFrameCounter();

// Replaces the settings' frame time while not 0 (the staff roll sets 16).
void SetFrameTimeOverride(DWORD milliseconds);
DWORD GetFrameTimeOverride();
// Whether the player is using the mouse (rather than keys or a pad): each
// frame's input sets it on a mouse move or click and clears it on a key.
bool IsMouseActiveInput();
void SetMouseActiveInput(bool active);

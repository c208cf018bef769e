// The developer tools of a run started with "cheat": F5, F6 and F7 in the
// game's window open the scenario jump dialog, the log window and the
// scenario variables' window. Main thread only.
#pragma once

#include "win32/Win32Types.h"

// Start-up of a "cheat" run: the log listener starts and F5, F6 and F7 join
// the game window's accelerators.
void InstallDeveloperTools();
// Shut-down: the windows close (keeping their placement), the listener and
// the keys go.
void ReleaseDeveloperTools();
// What F5 does: the jump dialog modal over the window; its OK asks the
// running adventure for the jump. Without an adventure the overlay says so.
void OpenScenarioJumpFromGame(HWND window);

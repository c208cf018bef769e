// The frame's share of the device's present pacing.
#pragma once

#include "win32/Win32.h"

// Milliseconds until the display's refresh that the last present of the game's
// device would have waited for, when it was left out as a repeat of the one
// before (0 after a present that was shown, or without a device); cleared by
// the call. The frame sleeps them in its own sleep.
DWORD TakeFramePresentWait();

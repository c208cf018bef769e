// The auto mode's wait after a message: the settings' base wait plus the
// message's character count times the settings' wait per character.
#pragma once

#include "win32/Win32Types.h"

// Milliseconds; a negative count counts as none. Held inside 32 bits.
DWORD GetAutoModeWaitTime(INT chars);

// The program-wide flags that script commands share (main thread): the
// skip-wait flag, which tells a waiting command to end its wait at once, and
// the skip mode and auto mode of the message display.
#pragma once

#include "win32/Win32Types.h"

// Stores the byte and returns it.
BYTE SetSkipWaitFlag(BYTE value);
BYTE GetSkipWaitFlag();

bool IsSkipMode();
void SetSkipMode(bool on);
bool IsAutoMode();
void SetAutoMode(bool on);
// Ends skip mode and auto mode.
void ClearSkipAndAutoModes();

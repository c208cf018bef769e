// Clocks.
#pragma once

#include "win32/Win32Types.h"

// Monotonic milliseconds since an arbitrary start, wrapping at 2^32.
DWORD timeGetTime();
DWORD GetTickCount();
// Local wall-clock time.
void GetLocalTime(SYSTEMTIME* out);
void GetSystemTime(SYSTEMTIME* out);
void Sleep(DWORD milliseconds);

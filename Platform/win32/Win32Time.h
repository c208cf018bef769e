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

namespace kp::platform {
// Sleeps until the millisecond clock (timeGetTime) reaches `deadline`, that
// is, to an absolute instant, and for at least `minimum` milliseconds. A
// deadline that has passed (by less than 2^31 ms) sleeps only the minimum.
void SleepUntil(DWORD deadline, DWORD minimum);
}  // namespace kp::platform

// The program's pseudo-random generator: the sequence of the original
// platform's C library (state x 214013 + 2531011, result bits 16..30), which
// game logic depends on. Main thread; seeded once at start-up.
#pragma once

#include "win32/Win32Types.h"

void SeedRandomInt(DWORD seed);
// 0..32767.
LONG RandomInt();

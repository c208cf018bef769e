// The noise table of the temporary motions: 256 KB of bytes, byte i the low
// 8 bits of the i-th number of the program's random sequence from its default
// seed (1). It is made by a generator of its own at static initialisation, so
// neither the order of static initialisation nor the start-up seeding of the
// program's generator can change it.
#pragma once

#include "win32/Win32Types.h"

namespace AdvObject {

constexpr DWORD kNoiseTableSize = 0x40000;

extern const BYTE* const g_NoiseTable;

// The byte at index AND 0x3FFFF.
inline BYTE NoiseByte(DWORD index) { return g_NoiseTable[index & (kNoiseTableSize - 1)]; }

}  // namespace AdvObject

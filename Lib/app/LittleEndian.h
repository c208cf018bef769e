// Little-endian words in byte buffers: the byte order of every file and
// record format the engine reads and writes.
#pragma once

#include "win32/Win32Types.h"

// The 16-bit value stored little-endian at bytes[0..1].
inline WORD GetLe16(const BYTE* bytes) { return static_cast<WORD>(bytes[0] | (bytes[1] << 8)); }

// The 32-bit value stored little-endian at bytes[0..3].
inline DWORD GetLe32(const BYTE* bytes) {
  return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
         static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
}

// Stores value little-endian at bytes[0..3].
inline void PutLe32(BYTE* bytes, DWORD value) {
  bytes[0] = static_cast<BYTE>(value);
  bytes[1] = static_cast<BYTE>(value >> 8);
  bytes[2] = static_cast<BYTE>(value >> 16);
  bytes[3] = static_cast<BYTE>(value >> 24);
}

// Small helpers of the text classes.
#pragma once

#include <cctype>

#include "win32/Win32Types.h"

// A place in a text: (source line, column), both counted from 0.
struct STextPosition {
  WORD line;
  WORD column;
};

// A code below 128 that the run time classifies as a control character.
inline bool IsControlChar(UINT code) { return code < 128 && std::iscntrl(static_cast<int>(code)); }

// Whether a lies before b: a smaller line, or the same line and a smaller column.
inline bool PositionLess(const STextPosition& a, const STextPosition& b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

inline bool U16Less(WORD a, WORD b) { return a < b; }

// The value operations of the text records.
inline void ClearValue(DWORD* value) { *value = 0; }
inline void CopyFlags(DWORD* to, const DWORD* from) { *to = *from; }
inline bool ValueDiffers(const DWORD* stored, DWORD value) { return *stored != value; }

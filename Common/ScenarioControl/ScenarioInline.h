// Small helpers that the script command handlers share.
#pragma once

#include "Game/CdReader/ParamAccess3.h"
#include "win32/Win32Types.h"

// Returns the pointer at the cursor and advances the cursor by one pointer.
template <class T>
T* TakeNextPointer(T*** cursor) {
  T* pointer = **cursor;
  ++*cursor;
  return pointer;
}

// Arrays of layout records read from a table: the count is checked before
// anything is allocated, so a count whose byte size would not fit 32 bits is
// refused like an exhausted heap.
#pragma once

#include <memory>
#include <new>

#include "win32/Win32Types.h"

// Zeroed records into out; null and errorCode when the size overflows or
// memory runs out.
template <class T>
HRESULT NewRecordArray(HRESULT errorCode, std::unique_ptr<T[]>* out, DWORD count) {
  out->reset();
  if (count > 0xFFFFFFFFu / sizeof(T)) return errorCode;
  out->reset(new (std::nothrow) T[count]());
  return *out || count == 0 ? S_OK : errorCode;
}

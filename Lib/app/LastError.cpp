/*
 * Turns a positive Win32 code into a failure HRESULT: 5 (access denied) becomes 0x80070005.
 */
#include "Lib/app/LastError.h"

#include "win32/Win32Error.h"

HRESULT HResultFromLastError() {
  const LONG code = static_cast<LONG>(GetLastError());
  if (code <= 0) return static_cast<HRESULT>(code);
  return static_cast<HRESULT>((static_cast<DWORD>(code) & 0xFFFFu) | 0x80070000u);
}

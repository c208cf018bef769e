// Short names of result codes for log lines.
#pragma once

#include "win32/Win32Types.h"

// The name of a common HRESULT ("E_INVALIDARG", "ERROR_FILE_NOT_FOUND",
// "D3DERR_DEVICELOST", "DSERR_BADFORMAT", ...), or "Unknown".
const char* DXGetErrorStringA(HRESULT hr);

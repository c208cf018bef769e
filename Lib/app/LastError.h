// The calling thread's last system error as an HRESULT.
#pragma once

#include "win32/Win32Types.h"

// The calling thread's last error as an HRESULT (0 stays 0).
HRESULT HResultFromLastError();

// Component-object initialisation of a thread. Nothing here needs an
// apartment; the calls keep the count and the model per thread so that the
// engine's pairs of calls balance as they would elsewhere.
#pragma once

#include "win32/Win32Types.h"

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u
#define RPC_E_CHANGED_MODE MAKE_HRESULT_VALUE(0x80010106)

// S_OK for the thread's first call, S_FALSE for a further call with the same
// model, RPC_E_CHANGED_MODE (nothing counted) for another model;
// E_INVALIDARG for a reserved pointer.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// Ends one successful CoInitializeEx of the calling thread; nothing when none is open.
void CoUninitialize();

namespace kp::platform {
// Open CoInitializeEx calls of the calling thread (tests).
DWORD GetComInitCount();
}  // namespace kp::platform

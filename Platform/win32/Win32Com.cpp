/*
 * Each thread counts its own open calls, and its model binds only while that count is above zero.
 */
#include "win32/Win32Com.h"

namespace {
thread_local DWORD t_initCount = 0;
thread_local DWORD t_model = 0;
}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved) return E_INVALIDARG;
  // The other flags are ignored: 0x2 and 0x6 are the same model.
  const DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (t_initCount > 0 && model != t_model) return RPC_E_CHANGED_MODE;
  t_model = model;
  return ++t_initCount == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

namespace kp::platform {
DWORD GetComInitCount() { return t_initCount; }
}  // namespace kp::platform

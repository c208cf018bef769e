/*
 * Computes the wait in 64 bits, so that a huge product stops at 0xFFFFFFFF instead of wrapping to
 * a short wait.
 */
#include "Common/WindowControl/AutoModeWait.h"

#include "Common/SystemOption/GameSystemInf.h"

DWORD GetAutoModeWaitTime(INT chars) {
  const ULONGLONG count = chars > 0 ? static_cast<ULONGLONG>(chars) : 0;
  const ULONGLONG wait =
      g_GameSystemInf.GetPageWaitBase() + count * g_GameSystemInf.GetPageWaitPerChar();
  return wait > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(wait);
}

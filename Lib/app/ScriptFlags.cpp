/*
 * Holds three flag bytes; the skip-wait byte comes back exactly as it was stored, while the two
 * modes are reduced to 0 or 1.
 */
#include "Lib/app/ScriptFlags.h"

namespace {
BYTE g_skipWait = 0;
BYTE g_skipMode = 0;
BYTE g_autoMode = 0;
}  // namespace

BYTE SetSkipWaitFlag(BYTE value) {
  g_skipWait = value;
  return value;
}

BYTE GetSkipWaitFlag() { return g_skipWait; }

bool IsSkipMode() { return g_skipMode != 0; }
void SetSkipMode(bool on) { g_skipMode = on ? 1 : 0; }
bool IsAutoMode() { return g_autoMode != 0; }
void SetAutoMode(bool on) { g_autoMode = on ? 1 : 0; }

void ClearSkipAndAutoModes() {
  g_skipMode = 0;
  g_autoMode = 0;
}

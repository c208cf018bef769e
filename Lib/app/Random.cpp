/*
 * Steps one shared generator state, which starts at 1 when unseeded.
 */
#include "Lib/app/Random.h"

namespace {
DWORD g_state = 1;
}  // namespace

void SeedRandomInt(DWORD seed) { g_state = seed; }

LONG RandomInt() {
  g_state = g_state * 214013u + 2531011u;
  return static_cast<LONG>((g_state >> 16) & 0x7FFF);
}

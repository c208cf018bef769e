/*
 * Counts down alternating phases; the parity of phasesLeft tells which kind is running.
 */
#include "Common/AnimationControl/ToggleTimer.h"

bool CToggleTimer::Init(INT32 even, INT32 odd, INT32 count) {
  evenDuration = even;
  oddDuration = odd;
  if (count <= 0) {
    phasesLeft = 0;
    return false;
  }
  // A count of 3 gives 5 phases. The cap, 0x7FFFFFFF, is odd too, so the first phase stays odd.
  const INT64 phases = 2 * static_cast<INT64>(count) - 1;
  phasesLeft = static_cast<INT32>(phases > 0x7FFFFFFF ? 0x7FFFFFFF : phases);
  countdown = odd;
  return true;
}

DWORD CToggleTimer::Step(INT32 elapsed) {
  if (phasesLeft <= 0) return STEP_DONE;
  DWORD bits = 0;
  countdown -= elapsed;
  if (countdown <= 0) {
    bits |= STEP_PHASE_ENDED;
    --phasesLeft;
    countdown = (phasesLeft & 1) ? oddDuration : evenDuration;
  }
  if (phasesLeft == 0) bits |= STEP_DONE;
  if (phasesLeft & 1) bits |= STEP_ODD;
  return bits;
}

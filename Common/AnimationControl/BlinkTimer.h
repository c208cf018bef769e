// The blink of a decided button: count "on" phases of duration b separated by
// "off" phases of duration a, counted down by elapsed milliseconds. It is the
// toggle timer under the names the windows use.
#pragma once

#include "Common/AnimationControl/ToggleTimer.h"
#include "win32/Win32Types.h"

class CBlinkTimer : private CToggleTimer {
 public:
  // Bits of Step.
  enum : DWORD {
    BLINK_DONE = STEP_DONE,                // no phases left
    BLINK_PHASE_ENDED = STEP_PHASE_ENDED,  // a phase ended in this step
    BLINK_ON = STEP_ODD,                   // the phase now running is an "on" phase
  };

  // 2 x count - 1 phases, the first lasting b; a count of 0 runs nothing and
  // answers false.
  bool Start(INT32 a, INT32 b, INT32 count) { return Init(a, b, count); }
  DWORD Step(INT32 elapsed) { return CToggleTimer::Step(elapsed); }
  void Stop() { CToggleTimer::Stop(); }
  INT32 GetPhasesLeft() const { return phasesLeft; }
};

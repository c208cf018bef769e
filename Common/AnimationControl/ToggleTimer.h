// A blink timer: odd phases (shown) separated by even phases (hidden), each
// with its own duration, counted down by elapsed milliseconds.
#pragma once

#include "win32/Win32Types.h"

class CToggleTimer {
 public:
  // Bits of Step.
  enum : DWORD {
    STEP_DONE = 0x1,         // no phases left
    STEP_PHASE_ENDED = 0x2,  // a phase ended in this step
    STEP_ODD = 0x4,          // the phase now running is odd
  };

  // count odd phases with count - 1 even phases between them, starting with
  // an odd phase. A count of 0 (or less) leaves no phases and gives false.
  bool Init(INT32 evenDuration, INT32 oddDuration, INT32 count);
  DWORD Step(INT32 elapsed);
  void Stop() { phasesLeft = 0; }

  INT32 evenDuration = 0;
  INT32 oddDuration = 0;
  INT32 phasesLeft = 0;
  INT32 countdown = 0;
};

// A linear ramp between two 16-bit integers over a duration in milliseconds,
// kept in 16.16 fixed point. Screens start it, advance it by each frame's
// elapsed time and read its value; the skippable advance finishes it at once
// while fast-forward is held or interface animation is off.
#pragma once

#include "win32/Win32Types.h"

class CTimedRamp {
 public:
  CTimedRamp() { Reset(); }

  void Reset();
  // From "from" to "to" over the duration; a duration of 0 or less (or
  // from == to) is finished at once at "to".
  void Start(INT duration, SHORT from, SHORT to);
  // True while time remains.
  bool Advance(INT elapsed);
  // Finishes first when fast-forward (0x1000) is held or interface animation
  // is off, then advances.
  bool AdvanceSkippable(INT elapsed);
  void Finish();
  INT GetValue() const { return m_value >> 16; }
  bool IsRunning() const { return m_remaining > 0; }

 private:
  INT m_remaining;
  LONGLONG m_step;  // per millisecond, 16.16 (a 1 ms ramp over the full range needs 33 bits)
  INT m_value;      // 16.16
  SHORT m_target;
};

// A delayed linear move of three channels from their start to their end
// values over a duration, stepped by elapsed milliseconds; and the 16.16
// fixed-point multiply and multiply-add.
#pragma once

#include "win32/Win32Types.h"

// (a x b) >> 16 with a 64-bit product.
inline INT32 FixedMul16(INT32 a, INT32 b) {
  return static_cast<INT32>((static_cast<INT64>(a) * b) >> 16);
}

// a + ((b x c) >> 16) with a 64-bit product: a step of b at the 16.16 fraction c.
inline INT32 FixedMulAdd16(INT32 a, INT32 b, INT32 c) {
  return static_cast<INT32>(a + ((static_cast<INT64>(b) * c) >> 16));
}

class CLinearMotion {
 public:
  enum : DWORD { PHASE_IDLE = 0, PHASE_DELAY = 1, PHASE_MOVE = 2, PHASE_DONE = 3 };
  enum : DWORD { FLAG_CHANGED = 0x1 };
  static constexpr DWORD kChannels = 3;

  CLinearMotion();
  virtual ~CLinearMotion() = default;

  // The channel's start and end; its current value becomes the start.
  bool SetChannel(DWORD channel, INT32 start, INT32 end);
  // The delay before the move and its duration; the phase time restarts.
  void SetTiming(INT32 delay, INT32 duration) {
    m_delay = delay;
    m_duration = duration;
    m_phaseTime = 0;
  }
  // False for a phase above 3.
  bool SetPhase(DWORD phase);
  bool Step(INT32 elapsed);

  INT32 GetValue(DWORD channel) const {
    return channel < kChannels ? m_channels[channel].current : 0;
  }
  DWORD GetPhase() const { return m_phase; }
  bool HasChanged() const { return (m_flags & FLAG_CHANGED) != 0; }

 private:
  struct Channel {
    INT32 start;
    INT32 end;
    INT32 current;
  };
  typedef bool (CLinearMotion::*StepFunction)(INT32 elapsed);

  bool StepNothing(INT32 elapsed);
  bool StepDelay(INT32 elapsed);
  bool StepMove(INT32 elapsed);

  Channel m_channels[kChannels];
  INT32 m_delay;
  INT32 m_duration;
  INT32 m_phaseTime;
  StepFunction m_step;
  DWORD m_flags;
  DWORD m_phase;
};

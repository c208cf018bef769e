#include "Common/WindowControl/TimedRamp.h"

#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/InputPlus.h"

void CTimedRamp::Reset() {
  m_remaining = 0;
  m_step = 0;
  m_value = 0;
  m_target = 0;
}

void CTimedRamp::Start(INT duration, SHORT from, SHORT to) {
  m_remaining = duration;
  if (duration > 0) {
    // (to - from) x 65536 needs more than 32 bits for the full 16-bit range.
    m_step = (static_cast<LONGLONG>(to) - from) * 65536 / duration;
    m_value = static_cast<INT>(from) * 65536;
  } else {
    m_step = 0;
    m_value = static_cast<INT>(to) * 65536;
  }
  m_target = to;
  if (from == to) Finish();
}

bool CTimedRamp::Advance(INT elapsed) {
  if (m_remaining > 0) {
    m_remaining -= elapsed;
    if (m_remaining > 0) {
      // Stays between from and to, though the product may not fit 32 bits.
      m_value = static_cast<INT>(m_value + static_cast<LONGLONG>(elapsed) * m_step);
    } else {
      Finish();
    }
  }
  return m_remaining > 0;
}

bool CTimedRamp::AdvanceSkippable(INT elapsed) {
  if (g_InputPlus.IsHeld(kInputFastForwardAll) || !g_GameSystemInf.IsInterfaceAnimationEnabled())
    Finish();
  return Advance(elapsed);
}

void CTimedRamp::Finish() {
  m_remaining = 0;
  m_value = static_cast<INT>(m_target) * 65536;
}

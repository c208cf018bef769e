/*
 * Carries three integers from start to end values after a delay. Step calls whichever step
 * function SetPhase stored with the phase number. StepDelay hands over to StepMove within the same
 * call, and StepMove ends in PHASE_DONE, where steps change nothing.
 */
#include "Common/AnimationControl/LinearMotion.h"

CLinearMotion::CLinearMotion()
    : m_channels{},
      m_delay(0),
      m_duration(0),
      m_phaseTime(0),
      m_step(&CLinearMotion::StepNothing),
      m_flags(0),
      m_phase(PHASE_IDLE) {}

bool CLinearMotion::SetChannel(DWORD channel, INT32 start, INT32 end) {
  if (channel >= kChannels) return false;
  m_channels[channel] = Channel{start, end, start};
  return true;
}

bool CLinearMotion::SetPhase(DWORD phase) {
  static constexpr StepFunction kSteps[4] = {&CLinearMotion::StepNothing, &CLinearMotion::StepDelay,
                                             &CLinearMotion::StepMove, &CLinearMotion::StepNothing};
  if (phase > PHASE_DONE) return false;
  m_phase = phase;
  m_step = kSteps[phase];
  return true;
}

bool CLinearMotion::Step(INT32 elapsed) { return (this->*m_step)(elapsed); }

bool CLinearMotion::StepNothing(INT32) { return true; }

bool CLinearMotion::StepDelay(INT32 elapsed) {
  m_phaseTime += elapsed;
  if (m_phaseTime < m_delay) return true;
  // The time beyond the delay already belongs to the move: with a delay of 100 and 90 counted, a
  // step of 30 moves by 20 at once.
  const INT32 beyond = m_phaseTime - m_delay;
  m_phaseTime = 0;
  SetPhase(PHASE_MOVE);
  return StepMove(beyond);
}

bool CLinearMotion::StepMove(INT32 elapsed) {
  m_phaseTime += elapsed;
  // A duration of 0 or less reaches the end at once instead of dividing by it.
  INT64 f = 256;
  if (m_duration > 0 && m_phaseTime < m_duration) {
    f = static_cast<INT64>(m_phaseTime) * 256 / m_duration;
  } else {
    m_phaseTime = m_duration > 0 ? m_duration : 0;
    SetPhase(PHASE_DONE);
  }
  m_flags &= ~FLAG_CHANGED;
  for (Channel& channel : m_channels) {
    const INT64 span = static_cast<INT64>(channel.end) - channel.start;
    // f is the progress in 1/256: from 10 to 110 at f = 128 gives 60, and f = 256 gives exactly
    // the end.
    const INT32 value = channel.start + static_cast<INT32>(span * f >> 8);
    if (value != channel.current) m_flags |= FLAG_CHANGED;
    channel.current = value;
  }
  return true;
}

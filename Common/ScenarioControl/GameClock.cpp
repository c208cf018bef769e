/*
 * Turns timer readings into per-frame steps and totals. A frame-end stamp must fall between two
 * ticks: with a stamp older than the last tick, the unsigned difference wraps to a huge raw step.
 */
#include "Common/ScenarioControl/GameClock.h"

#include "win32/Win32Time.h"

GameClock g_GameClock;

GameClock::GameClock()
    : m_resetRequest(1),
      m_discardRequest(0),
      m_lastTick(0),
      m_rawStep(0),
      m_clampedStep(0),
      m_frameEnd(0),
      m_rawTotal(0),
      m_clampedTotal(0) {}

void GameClock::Tick() { TickAt(timeGetTime()); }

void GameClock::TickAt(DWORD now) {
  if (m_resetRequest) {
    m_resetRequest = 0;
    m_lastTick = now;
    m_frameEnd = now;
  }
  m_rawStep = m_frameEnd - m_lastTick;
  m_clampedStep = m_rawStep < kMaxStep ? m_rawStep : kMaxStep;
  if (m_discardRequest) {
    m_discardRequest = 0;
    m_clampedStep = 0;
  }
  // After a zero step the last tick stays put, so short frames still add up: tick 1000, stamp
  // 1000, tick 1001, stamp 1001 gives a step of 1.
  if (m_rawStep != 0) {
    m_rawTotal += m_rawStep;
    m_clampedTotal += m_clampedStep;
    m_lastTick = now;
  }
}

DWORD GameClock::StampFrameEnd() { return StampFrameEndAt(timeGetTime()); }

DWORD GameClock::StampFrameEndAt(DWORD now) {
  m_frameEnd = now;
  return now;
}

DWORD GameClock::TimeSinceLastTick() const { return TimeSinceLastTickAt(timeGetTime()); }

void RequestClockReset() { g_GameClock.RequestDiscard(); }

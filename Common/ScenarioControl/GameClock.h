// The global frame clock, in milliseconds of the system's millisecond timer.
// Each frame's tick measures the previous frame (from the last tick to the
// stamp taken at the very end of that frame, so that time spent waiting for
// window messages does not count), keeps that raw step and a clamped step of at
// most 100 ms, and sums both. The clamped step is the elapsed time handed to
// windows, dialogs and script waits; animations measure time with the clamped
// total.
#pragma once

#include "win32/Win32Types.h"

class GameClock {
 public:
  static constexpr DWORD kMaxStep = 100;

  // The first tick restarts the measurement; nothing is discarded.
  GameClock();

  // Once per frame, at the system's millisecond time.
  void Tick();
  // The same at a given time.
  void TickAt(DWORD now);

  // The next tick's clamped step is 0 (the time of a long operation, a root
  // change or a device reset does not count); the frame does not wait either.
  void RequestDiscard() { m_discardRequest = 1; }
  bool IsDiscardRequested() const { return m_discardRequest != 0; }
  // The next tick measures from its own time: its steps are 0.
  void RequestRestart() { m_resetRequest = 1; }

  // Stores now as the frame-end stamp and returns it.
  DWORD StampFrameEnd();
  DWORD StampFrameEndAt(DWORD now);
  // Milliseconds from the last tick to now (the elapsed time of the pacing).
  DWORD TimeSinceLastTick() const;
  DWORD TimeSinceLastTickAt(DWORD now) const { return now - m_lastTick; }

  DWORD GetRawStep() const { return m_rawStep; }
  DWORD GetClampedStep() const { return m_clampedStep; }
  DWORD GetRawTotal() const { return m_rawTotal; }
  DWORD GetClampedTotal() const { return m_clampedTotal; }
  DWORD GetLastTick() const { return m_lastTick; }
  DWORD GetFrameEndStamp() const { return m_frameEnd; }

 private:
  DWORD m_resetRequest;
  DWORD m_discardRequest;
  DWORD m_lastTick;
  DWORD m_rawStep;
  DWORD m_clampedStep;
  DWORD m_frameEnd;
  DWORD m_rawTotal;
  DWORD m_clampedTotal;
};

// The one frame clock of the program.
extern GameClock g_GameClock;

// The discard request of the frame clock (the next clamped step is 0).
void RequestClockReset();

// The flash: one colour over the whole screen whose opacity follows up to
// three timed phases, fade-in, hold and fade-out, repeated a number of times.
// Each timed phase is drawn at least once at its end value before the next
// begins, also when it is shorter than a frame.
#pragma once

#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

class CTaskInfo;

class CTaskWork_Flash : public ITaskWork {
 public:
  enum Phase : BYTE { kFadeIn, kHold, kFadeOut, kEnd };

  const char* GetName() const override { return "CTaskWork_Flash"; }

  void Init(DWORD colour, DWORD peak, DWORD blendMode, DWORD fadeIn, DWORD hold, DWORD fadeOut,
            DWORD repetitions);
  // One step; true when the last phase of the last repetition has ended.
  bool Step(DWORD milliseconds);

  DWORD GetColour() const { return m_colour; }
  DWORD GetBlendMode() const { return m_blendMode; }
  DWORD GetOpacity() const { return m_opacity; }
  DWORD GetPhaseCount() const { return m_phaseCount; }
  Phase GetPhase(DWORD index) const { return m_phases[index]; }
  DWORD GetPhaseIndex() const { return m_phaseIndex; }
  DWORD GetRepetitionsDone() const { return m_done; }

 private:
  DWORD m_colour = 0;
  DWORD m_peak = 0;
  DWORD m_blendMode = 0;
  DWORD m_repetitions = 1;
  DWORD m_durations[4] = {};
  Phase m_phases[4] = {kEnd, kEnd, kEnd, kEnd};
  BYTE m_entered[3] = {};
  DWORD m_elapsed = 0;
  DWORD m_phaseIndex = 0;
  DWORD m_phaseCount = 0;
  DWORD m_opacity = 0;
  DWORD m_done = 0;
};

// colour 0x00BBGGRR, peak 0..255, a sprite blend mode the fill draws (0 to 3,
// 6). Repetitions 0: "error", E_INVALIDARG, no task.
HRESULT CreateFlashTask(CTaskInfo** slot, CTaskInfo* parent, DWORD colour, DWORD peak,
                        DWORD blendMode, DWORD fadeIn, DWORD hold, DWORD fadeOut, DWORD repetitions,
                        DWORD movePriority, DWORD drawPriority);

TaskResult FlashStep(CTaskInfo* task);
// A scene that cannot begin (a lost device) skips the frame's drawing.
TaskResult FlashDraw(CTaskInfo* task);

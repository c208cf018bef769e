// The shake effect: the picture drawn so far in the frame is copied and drawn
// back offset along a regular triangle or sine swing counted in half-cycles;
// it ends after its half-cycle count (never with 0), optionally fading out
// with the square root of its progress.
#pragma once

#include "Common/EffectControl/ScreenEffect/ScreenEffectParams.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"

class CTaskInfo;
class CTexture;

class CTaskWork_Shake : public ITaskWork {
 public:
  // The shortest full cycle: a shorter one would make a half period of 0.
  static constexpr DWORD kMinPeriod = 2;

  const char* GetName() const override { return "CTaskWork_Shake"; }

  // A wave of 2 or more, a null task or no screen-copy texture: "error",
  // E_INVALIDARG. A period below 2 ms is taken as 2 ms ("warning").
  HRESULT Init(CTaskInfo* task, const SShakeParams& params, BYTE checkSettings);
  // One step by the frame's milliseconds; true when the shake has run its
  // half-cycles.
  bool Step(DWORD milliseconds);
  // Half-cycle count and decay flag (count ≠ 0).
  void SetHalfCycles(DWORD count);

  LONG GetOffsetX() const { return m_offsetX; }
  LONG GetOffsetY() const { return m_offsetY; }
  DWORD GetIndex() const { return m_index; }
  DWORD GetTime() const { return m_time; }
  DWORD GetHalfPeriod() const { return m_halfPeriod; }
  DWORD GetHalfCycles() const { return m_halfCycles; }
  bool IsDecaying() const { return m_decay != 0; }
  // This step's wave value before the amplitudes, after the decay factor.
  double GetLevel() const { return m_level; }
  BYTE GetCheckSettings() const { return m_checkSettings; }
  CTexture* GetTexture() const { return m_texture; }

 private:
  LONG m_offsetX = 0;
  LONG m_offsetY = 0;
  DWORD m_index = 0;
  DWORD m_time = 0;
  DWORD m_wave = 0;
  DWORD m_halfCycles = 0;
  DWORD m_halfPeriod = 0;
  LONG m_amplitudeX = 0;
  LONG m_amplitudeY = 0;
  BYTE m_decay = 0;
  BYTE m_checkSettings = 0;
  DWORD m_quarters = 0;
  CTaskInfo* m_task = nullptr;
  CTexture* m_texture = nullptr;
  double m_level = 0.0;
};

// A null record: "error", E_INVALIDARG; a refused initialisation: "error",
// no task, its failure.
HRESULT CreateShakeTask(CTaskInfo** slot, CTaskInfo* parent, const SShakeParams* params,
                        DWORD movePriority, DWORD drawPriority, BYTE checkSettings);
// Sets the half-cycle count (counted from the current half-cycle index) and
// the decay flag to (count ≠ 0); 0 leaves the shake endless. A task without
// shake work gives the lookup's failure (logged).
HRESULT EndShakeTask(CTaskInfo* task, DWORD halfCycles);
inline HRESULT SetShakeCount(CTaskInfo* task, DWORD halfCycles) {
  return EndShakeTask(task, halfCycles);
}

// The record the shake commands make: a swing count of -1 counts as 0;
// half-cycles 2 × swings (+1 for an extra half swing); 0 endless; a sine.
SShakeParams MakeShakeParams(LONG amplitudeX, LONG amplitudeY, DWORD swingTime, LONG swings,
                             DWORD extraHalfSwing, DWORD fadeOut);

TaskResult ShakeStep(CTaskInfo* task);
TaskResult ShakeDraw(CTaskInfo* task);

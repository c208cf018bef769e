// The sine-table vibrate: two independent sine oscillations, horizontal and
// vertical, each with its own amplitude and frequency, read from a 256-entry
// fixed-point sine table; after its duration both amplitudes decay at their
// own rates and the task stops when both are 0. It computes offsets only and
// draws nothing; the program makes it nowhere (CreateVibrateATask serves
// tests and tools). Also the sine table and the saturating decrement that the
// vibrates' decays use.
#pragma once

#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

class CTaskInfo;

// One period in 256 entries, 16.16: entry i is the sine of the whole number
// of degrees nearest i × 360 ÷ 256 (halves up), rounded to nearest.
extern const LONG SineTable256[256];
inline LONG SineTableLookup(DWORD index) { return SineTable256[index & 0xFF]; }

// value > step: value -= step, false; otherwise value := 0, true.
bool DecreaseOrZero(DWORD* value, DWORD step);

struct SVibrateAParams {
  DWORD amplitudeX;  // 16.16 pixels
  DWORD amplitudeY;
  DWORD speedX;  // 16.16 periods per second
  DWORD speedY;
  DWORD duration;  // ms at full amplitude
  DWORD decayX;    // 16.16 pixels per second
  DWORD decayY;
};

class CTaskWork_VibrateA : public ITaskWork {
 public:
  const char* GetName() const override { return "CTaskWork_VibrateA"; }

  void Init(const SVibrateAParams& params);
  DWORD GetAmplitudeX() const { return m_amplitudeX; }
  DWORD GetAmplitudeY() const { return m_amplitudeY; }
  LONG GetOffsetX() const { return m_offsetX; }
  LONG GetOffsetY() const { return m_offsetY; }
  DWORD GetPhaseX() const { return m_phaseX; }
  DWORD GetPhaseY() const { return m_phaseY; }
  DWORD GetElapsed() const { return m_elapsed; }

 private:
  friend void AdvanceVibrateA(CTaskWork_VibrateA* work, DWORD dt);
  friend TaskResult VibrateARun(CTaskInfo* task);
  friend TaskResult VibrateADecay(CTaskInfo* task);

  DWORD m_amplitudeX = 0;
  DWORD m_amplitudeY = 0;
  DWORD m_speedX = 0;
  DWORD m_speedY = 0;
  DWORD m_duration = 0;
  DWORD m_decayY = 0;
  DWORD m_decayX = 0;
  LONG m_offsetX = 0;
  LONG m_offsetY = 0;
  DWORD m_phaseX = 0;
  DWORD m_phaseY = 0;
  DWORD m_elapsed = 0;
};

// Moves both phases by dt (16.16 seconds; at most half a period each) and
// sets the offsets.
void AdvanceVibrateA(CTaskWork_VibrateA* work, DWORD dt);

// Full strength for the duration (checked from the frame after it passed),
// then the decay.
TaskResult VibrateARun(CTaskInfo* task);
TaskResult VibrateADecay(CTaskInfo* task);
TaskResult VibrateAIdle(CTaskInfo* task);

// A task in slot with the variant's work, the run procedure and the move
// priority, linked under parent. A null record: "error", E_INVALIDARG.
HRESULT CreateVibrateATask(CTaskInfo** slot, CTaskInfo* parent, const SVibrateAParams* params,
                           DWORD movePriority);

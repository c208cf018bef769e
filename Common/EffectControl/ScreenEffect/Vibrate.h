// The vibrate effect: the picture drawn so far in the frame is copied and
// drawn back displaced, scaled and turned, following a fixed seven-point path
// at full strength for its duration and then decaying until its five
// amplitudes reach 0. A duration of 0 or a step budget of -1 makes it run
// until it is told to end.
#pragma once

#include "Common/EffectControl/ScreenEffect/ScreenEffectParams.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"

class CTaskInfo;
class CTexture;

class CTaskWork_VibrateB : public ITaskWork {
 public:
  static constexpr DWORD kMaxDuration = 0xFFFFF;
  static constexpr int kPathPoints = 7;

  const char* GetName() const override { return "CTaskWork_VibrateB"; }

  void Init(const SVibrateParams& params, BYTE checkSettings);
  // One step of the path by dt (16.16 seconds).
  void Advance(DWORD dt);
  // The run procedure's work: true when the decay begins from the next frame
  // (the time is up and the step budget spent; at speed 0 the time alone).
  bool Run(DWORD milliseconds);
  // The decay's work: true when all five amplitudes are 0.
  bool Decay(DWORD milliseconds);
  void End();

  const SVibrateParams& GetParams() const { return m_params; }
  LONG GetOffsetX() const { return m_offsetX; }
  LONG GetOffsetY() const { return m_offsetY; }
  int GetStep() const { return m_step; }
  DWORD GetElapsed() const { return m_elapsed; }
  DWORD GetPhase() const { return m_phase; }
  LONG GetScaleX() const { return m_scaleX; }
  LONG GetScaleY() const { return m_scaleY; }
  LONG GetRotation() const { return m_rotation; }
  BYTE GetCheckSettings() const { return m_checkSettings; }
  CTexture* GetTexture() const { return m_texture; }

 private:
  CTexture* m_texture = nullptr;
  SVibrateParams m_params{};
  LONG m_offsetX = 0;
  LONG m_offsetY = 0;
  int m_step = 0;
  DWORD m_elapsed = 0;
  DWORD m_phase = 0;
  LONG m_fromX = 0, m_toX = 0, m_fromY = 0, m_toY = 0;
  LONG m_scaleX = 0x10000;
  LONG m_scaleY = 0x10000;
  LONG m_rotation = 0;
  BYTE m_checkSettings = 0;
};

// The path points as 16.16 fractions of the amplitudes.
extern const LONG kVibratePathX[CTaskWork_VibrateB::kPathPoints];
extern const LONG kVibratePathY[CTaskWork_VibrateB::kPathPoints];

// A null record: "error", E_INVALIDARG.
HRESULT CreateVibrateTask(CTaskInfo** slot, CTaskInfo* parent, const SVibrateParams* params,
                          DWORD movePriority, DWORD drawPriority, BYTE checkSettings);
// Duration 0 and step budget 1: the decay begins after the path step under
// way. A task without vibrate work gives the lookup's failure (logged).
HRESULT EndVibrateTask(CTaskInfo* task);
inline HRESULT StopVibrateTask(CTaskInfo* task) { return EndVibrateTask(task); }

// The record the vibrate commands make from a duration (ms), a speed (path
// points per second), amplitudes (pixels), scale amplitudes (percent) and a
// rotation amplitude (tenths of a degree): every decay max(speed ÷ 4, 50)
// pixels (or units) per second, step budget 4. A negative amplitude is taken
// as its size.
SVibrateParams MakeVibrateParams(DWORD duration, DWORD speed, LONG amplitudeX, LONG amplitudeY,
                                 LONG scaleX, LONG scaleY, LONG rotation);

TaskResult VibrateRun(CTaskInfo* task);
TaskResult VibrateDecay(CTaskInfo* task);
TaskResult VibrateDraw(CTaskInfo* task);

// The full-screen fade: one colour over the whole screen whose opacity ramps
// linearly from clear to the colour (fade out) or back (fade in), then holds
// its last opacity until the owner ends the task.
#pragma once

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TaskSystem/TaskWork.h"

class CTWrok_Fade : public ITaskWork {
 public:
  static constexpr DWORD kMaxDuration = 30000;
  static constexpr DWORD kMaxBlendKind = 9;

  const char* GetName() const override { return "CTWork_Fade"; }

  HRESULT Init(CTaskInfo* task, DWORD duration, DWORD colour, BYTE fadeIn, DWORD blendKind,
               DWORD movePriority, DWORD drawPriority);
  void Step(DWORD milliseconds);
  void SetPaused(BYTE flag) { m_paused = flag; }
  bool IsRunning() const { return m_elapsed < m_duration; }

  DWORD GetDuration() const { return m_duration; }
  DWORD GetElapsed() const { return m_elapsed; }
  BYTE GetOpacity() const { return m_opacity; }
  DWORD GetColour() const { return m_colour; }
  DWORD GetBlendKind() const { return m_blendKind; }
  bool IsPaused() const { return m_paused != 0; }

 private:
  CTaskInfo* m_task = nullptr;
  DWORD m_duration = 0;
  DWORD m_colour = 0;
  INT32 m_startOpacity = 0;
  INT32 m_delta = 0;
  DWORD m_blendKind = 0;
  DWORD m_elapsed = 0;
  BYTE m_opacity = 0;
  BYTE m_paused = 0;
};

// colour is 0x00BBGGRR; fadeIn non-zero fades from the colour to clear.
HRESULT CreateFadeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD colour,
                       BYTE fadeIn, DWORD blendKind, DWORD movePriority, DWORD drawPriority);
bool IsFadeRunning(CTaskInfo* task);
// 0, or 1 for a null task; a task without a fade gives the lookup's failure.
HRESULT SetFadePause(CTaskInfo* task, DWORD flag);

TaskResult FadeMove(CTaskInfo* task);
TaskResult FadeDraw(CTaskInfo* task);

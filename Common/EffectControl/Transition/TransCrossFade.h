// The cross-fade: the old picture fades out over the live new screen.
#pragma once

#include "Common/EffectControl/Transition/TransitionBase.h"

class CTWork_Trans_CrossFade : public CTWork_TransitionBase {
 public:
  void Init(DWORD duration);
  // Advances by the step; true in the move that reaches the end.
  bool Advance(DWORD step);
  DWORD GetLevel() const { return m_level; }
  DWORD GetDuration() const { return m_duration; }
  DWORD GetElapsed() const { return m_elapsed; }
  // The old picture's alpha: 256 - level, with 256 drawn as 255.
  WORD GetAlpha() const { return static_cast<WORD>(m_level == 0 ? 255 : 256 - m_level); }

 private:
  DWORD m_level = 0;
  DWORD m_duration = 0;
  DWORD m_elapsed = 0;
};

HRESULT CreateCrossFadeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration,
                            DWORD drawPriority);
TaskResult CrossFadeDraw(CTaskInfo* task);

/*
 * Turns elapsed time into a level from 0 to 256 and draws the old picture with the alpha taken
 * from it. Advance changes the level, and CrossFadeDraw only reads the result.
 */
#include "Common/EffectControl/Transition/TransCrossFade.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/EffectControl/Transition/TransitionKind.h"
#include "Lib/app/Log.h"

void CTWork_Trans_CrossFade::Init(DWORD duration) {
  m_duration = ClampTransitionDuration(duration, 1);
  m_level = 0;
  m_elapsed = 0;
}

bool CTWork_Trans_CrossFade::Advance(DWORD step) {
  m_elapsed += step;
  const bool ended = m_elapsed >= m_duration;
  // Holding the time at the duration keeps the level within 256, so the alpha cannot pass below 0.
  // At 300 of 1200 ms the level is 76800 / 1200 = 64 and the alpha 192.
  if (ended) m_elapsed = m_duration;
  m_level = (m_elapsed << 8) / m_duration;
  return ended;
}

HRESULT CreateCrossFadeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration,
                            DWORD drawPriority) {
  return CreateTransitionKind<CTWork_Trans_CrossFade>(
      slot, parent, "CrossFade", &CrossFadeDraw, drawPriority,
      [&](CTWork_Trans_CrossFade* work) { work->Init(duration); });
}

TaskResult CrossFadeDraw(CTaskInfo* task) {
  auto* work = GetTransitionWork<CTWork_Trans_CrossFade>(task);
  if (!work) return TaskResult::Error;
  if (SUCCEEDED(g_Graphics.BeginScene())) {
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    CVTexture* old = work->GetPicture();
    if (old)
      DrawScreenPicture(old, 0, 0, work->GetAlpha());
    else
      LOG_ERROR_HERE();
    g_Graphics.EndScene();
  }
  return TaskResult::Continue;
}

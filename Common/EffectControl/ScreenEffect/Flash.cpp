/*
 * Covers the screen with one colour whose opacity rises, holds and falls, for a given number of
 * repetitions. Init turns the three durations into a compact phase list, Step walks through it
 * with the elapsed milliseconds and leaves an opacity in the work, and the draw procedure fills
 * the screen with that opacity.
 */
#include "Common/EffectControl/ScreenEffect/Flash.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/EffectControl/ScreenEffect/ScreenEffect.h"
#include "Lib/app/Guard.h"

void CTaskWork_Flash::Init(DWORD colour, DWORD peak, DWORD blendMode, DWORD fadeIn, DWORD hold,
                           DWORD fadeOut, DWORD repetitions) {
  m_colour = colour;
  m_peak = peak;
  m_blendMode = blendMode;
  m_repetitions = repetitions;
  // At least one phase is always added, since the hold goes in whenever the fade-in is left out;
  // Step relies on this to find a valid phase 0.
  DWORD n = 0;
  const auto add = [&](Phase phase, DWORD duration) {
    m_phases[n] = phase;
    m_durations[n] = duration;
    ++n;
  };
  if (fadeIn != 0) add(kFadeIn, fadeIn);
  // Without a fade-in the hold stays, even of 0 ms: the peak is shown.
  if (hold != 0 || fadeIn == 0) add(kHold, hold);
  if (fadeOut != 0) add(kFadeOut, fadeOut);
  for (DWORD i = n; i < 4; ++i) {
    m_phases[i] = kEnd;
    m_durations[i] = 0;
  }
  m_phaseCount = n;
  m_phaseIndex = 0;
  m_elapsed = 0;
  m_opacity = 0;
  m_done = 0;
  for (BYTE& entered : m_entered) entered = 0;
}

bool CTaskWork_Flash::Step(DWORD milliseconds) {
  const DWORD i = m_phaseIndex;
  const DWORD d = m_durations[i];
  DWORD t = m_elapsed + milliseconds;
  if (t >= d) {
    t = d;
    // The phase's time has run out. If it is not yet marked as entered, it is kept at its full
    // duration for another step; if it is, the next phase takes over and the surplus time is
    // dropped. The opacity below is still that of phase i.
    if (m_entered[i]) {
      m_elapsed = 0;
      if (++m_phaseIndex == m_phaseCount) {
        if (++m_done >= m_repetitions) return true;
        m_phaseIndex = 0;
        for (BYTE& entered : m_entered) entered = 0;
      }
    } else {
      m_elapsed = d;
    }
  } else {
    m_elapsed = t;
  }
  m_entered[i] = 1;
  switch (m_phases[i]) {
    // d is not 0 in either fade because Init leaves out fades of zero length. With peak 255, d =
    // 100 and t = 60 this gives 153, and a fade-out gives 102.
    case kFadeIn: m_opacity = t * m_peak / d; break;
    case kHold: m_opacity = m_peak; break;
    case kFadeOut: m_opacity = m_peak - t * m_peak / d; break;
    case kEnd: break;
  }
  return false;
}

HRESULT CreateFlashTask(CTaskInfo** slot, CTaskInfo* parent, DWORD colour, DWORD peak,
                        DWORD blendMode, DWORD fadeIn, DWORD hold, DWORD fadeOut, DWORD repetitions,
                        DWORD movePriority, DWORD drawPriority) {
  // m_done is raised before it is compared, so 0 would otherwise play once.
  KP_FAIL_IF(repetitions == 0, E_INVALIDARG);
  return screeneffect::CreateEffectTask<CTaskWork_Flash>(
      slot, parent, "CTaskWork_Flash", movePriority, drawPriority,
      [&](CTaskInfo* task, CTaskWork_Flash* work) {
        work->Init(colour, peak, blendMode, fadeIn, hold, fadeOut, repetitions);
        SetTaskProcedure(task, &FlashStep, nullptr);
        SetTaskDrawProcedure(task, &FlashDraw, nullptr);
        return S_OK;
      });
}

TaskResult FlashStep(CTaskInfo* task) {
  return screeneffect::StepUntilDone<CTaskWork_Flash, &CTaskWork_Flash::Step>(task);
}

TaskResult FlashDraw(CTaskInfo* task) {
  CTaskWork_Flash* work = GetTaskWorkOrReport<CTaskWork_Flash>(task);
  if (work == nullptr) return TaskResult::Error;
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  // A scene that cannot begin costs one frame, not the task; once begun, it is ended even if the
  // fill fails.
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  const RECT screen{0, 0, static_cast<LONG>(g_Graphics.GetScreenWidth()),
                    static_cast<LONG>(g_Graphics.GetScreenHeight())};
  const HRESULT hr = DrawFillRectOnDevice(g_Graphics.GetDevice(), &screen, 0, 0, 1.0f, 1.0f, 0.0f,
                                          work->GetColour(), static_cast<WORD>(work->GetOpacity()),
                                          work->GetBlendMode());
  if (FAILED(hr)) LOG_HR(hr);
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

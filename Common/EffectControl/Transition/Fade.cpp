/*
 * Covers the screen with one colour whose opacity is worked out from elapsed time. CreateFadeTask
 * prepares the task and its work, and Init sets the two procedures: FadeMove steps the time and
 * FadeDraw fills the screen with the opacity last computed. Reaching the duration only makes
 * IsFadeRunning false; the drawing goes on.
 */
#include "Common/EffectControl/Transition/Fade.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/EffectControl/Transition/TransitionBase.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

HRESULT CTWrok_Fade::Init(CTaskInfo* task, DWORD duration, DWORD colour, BYTE fadeIn,
                          DWORD blendKind, DWORD movePriority, DWORD drawPriority) {
  KP_FAIL_IF(!task, E_INVALIDARG);
  // Step divides by the duration, and Init itself calls Step below, so 0 must be raised first.
  if (duration == 0) duration = 1;
  if (duration > kMaxDuration) duration = kMaxDuration;
  m_task = task;
  task->SetPriority(movePriority);
  SetTaskDrawPriority(task, drawPriority);
  SetTaskProcedure(task, &FadeMove, nullptr);
  SetTaskDrawProcedure(task, &FadeDraw, nullptr);
  task->Show();
  m_startOpacity = fadeIn ? 255 : 0;
  m_delta = fadeIn ? -255 : 255;
  m_opacity = static_cast<BYTE>(m_startOpacity);
  m_colour = colour;
  m_blendKind = blendKind;
  m_duration = duration;
  m_elapsed = 0;
  // Cleared before Step(0), which returns at once while the pause flag is set.
  m_paused = 0;
  Step(0);
  return S_OK;
}

void CTWrok_Fade::Step(DWORD milliseconds) {
  if (m_paused) return;
  DWORD t = m_elapsed + milliseconds;
  if (t >= m_duration) t = m_duration;
  // The fraction runs from 0 to 4096, so the end gives exactly 0 or 255. A fade in at 250 of 1000
  // ms has fraction 1024 and change -63.75, which the shift rounds down to -64: opacity 191.
  const DWORD fraction = static_cast<DWORD>((static_cast<UINT64>(t) * 4096) / m_duration);
  const INT64 change = (static_cast<INT64>(m_delta) * fraction) >> 12;
  m_opacity = static_cast<BYTE>(m_startOpacity + change);
  m_elapsed = t;
}

HRESULT CreateFadeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD colour,
                       BYTE fadeIn, DWORD blendKind, DWORD movePriority, DWORD drawPriority) {
  KP_FAIL_IF(blendKind > CTWrok_Fade::kMaxBlendKind, E_INVALIDARG);
  CTaskInfo* task = CreateTask(KP_HERE, slot, "");
  CTaskWorkAlloc<CTWrok_Fade> allocator;
  CTWrok_Fade* work = nullptr;
  if (task && SetupTaskWork(task, &ReleaseTaskWork, &allocator, "CTWork_Fade")) {
    // A slot's task keeps a fade's work only: anything else is refused.
    const HRESULT hr = GetTaskWork(task, &work);
    KP_RETURN_IF_FAILED(hr);
  }
  if (!task || !work) {
    LOG_ERROR_HERE();
    if (task) ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  HRESULT hr = work->Init(task, duration, colour, fadeIn, blendKind, movePriority, drawPriority);
  if (FAILED(hr)) {
    LOG_HR(hr);
    ReleaseTask(task, __FILE__, __LINE__);
    return hr;
  }
  // The link is made only after Init has succeeded; the failure paths above release the task
  // instead.
  LinkTask(parent, task, 1);
  return S_OK;
}

bool IsFadeRunning(CTaskInfo* task) {
  if (!task) return false;
  CTWrok_Fade* work = nullptr;
  const HRESULT hr = GetTaskWork(task, &work);
  KP_FAIL_IF_FAILED(hr, false);
  return work->IsRunning();
}

HRESULT SetFadePause(CTaskInfo* task, DWORD flag) {
  // 1 passes SUCCEEDED, so a null task does not count as a failure.
  if (!task) return 1;
  CTWrok_Fade* work = nullptr;
  const HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) return LOG_HR(hr);
  work->SetPaused(static_cast<BYTE>(flag));
  return S_OK;
}

TaskResult FadeMove(CTaskInfo* task) {
  CTWrok_Fade* work = nullptr;
  const HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  work->Step(TransitionFrameStep());
  return TaskResult::Continue;
}

TaskResult FadeDraw(CTaskInfo* task) {
  CTWrok_Fade* work = nullptr;
  const HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  // EndScene is paired with a BeginScene that succeeded; a failed fill is logged and the scene is
  // still closed.
  if (SUCCEEDED(g_Graphics.BeginScene())) {
    const HRESULT fill = DrawFillRect(&g_Graphics, nullptr, 0, 0, 1.0f, 1.0f, 0.0f,
                                      work->GetColour(), work->GetOpacity(), work->GetBlendKind());
    if (FAILED(fill)) LOG_HR(fill);
    g_Graphics.EndScene();
  }
  return TaskResult::Continue;
}

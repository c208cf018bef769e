/*
 * Swings the captured picture to and fro by a wave worked out from elapsed time. The move
 * procedure runs Step, which advances the time within the current half-cycle, counts half-cycles
 * and stores whole-pixel offsets; the draw procedure only reads those offsets and the texture.
 * Init must have succeeded before either runs, since it sets the half period that Step divides by.
 */
#include "Common/EffectControl/ScreenEffect/Shake.h"

#include <cmath>
#include <numbers>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/ScreenEffect/ScreenEffect.h"
#include "Lib/app/Guard.h"

HRESULT CTaskWork_Shake::Init(CTaskInfo* task, const SShakeParams& params, BYTE checkSettings) {
  KP_FAIL_IF(params.wave >= 2 || !task || !ScreenCopyTexture, E_INVALIDARG);
  DWORD period = params.period;
  if (period < kMinPeriod) {
    LOG_WARNING("warning : shake period %u ms taken as %u ms", period, kMinPeriod);
    period = kMinPeriod;
  }
  // Halving drops an odd millisecond: a period of 5 gives 2. The minimum above keeps the result at
  // 1 or more.
  m_halfPeriod = period >> 1;
  m_amplitudeX = params.amplitudeX;
  m_amplitudeY = params.amplitudeY;
  m_wave = params.wave;
  m_halfCycles = params.halfCycles;
  m_decay = static_cast<BYTE>(params.decay);
  m_offsetX = m_offsetY = 0;
  m_index = 0;
  m_time = 0;
  m_quarters = 0;
  m_level = 0.0;
  m_task = task;
  m_texture = ScreenCopyTexture;
  m_checkSettings = checkSettings;
  return S_OK;
}

bool CTaskWork_Shake::Step(DWORD milliseconds) {
  const DWORD h = m_halfPeriod;
  DWORD t = m_time + milliseconds;
  // A frame that passes the middle of a half-cycle is pulled back to it, so
  // the peak is shown for at least one frame.
  if (m_quarters < (2 * t) / h) {
    ++m_quarters;
    // With a half-cycle of 50 ms, 20 ms gone and a 16 ms frame, t would be 36 and is set back to
    // 25. The second crossing, at the end, makes the count even and is left alone.
    if (m_quarters & 1) t = (m_quarters * h) >> 1;
  }
  if (t >= h) {
    ++m_index;
    // One step moves on by at most one half-cycle; only the remainder of the time is carried over.
    t %= h;
    m_quarters = 0;
    // An endless shake needs only the parity for its direction. Keeping the index at 0 or 1 also
    // lets a count set later start near the beginning.
    if (m_halfCycles == 0) m_index %= 2;
  }
  m_time = t;
  const double x = static_cast<double>(t) / h;
  const bool odd = (m_index & 1) != 0;
  double v;
  // Both waves run within -1 to 1, but even half-cycles go positive for the triangle and negative
  // for the sine. A quarter of the way in, the triangle stands at 0.5.
  if (m_wave == 0) {
    const bool rising = t < (h >> 1);
    if (odd)
      v = rising ? -x : x - 1.0;
    else
      v = rising ? x : 1.0 - x;
    v *= 2.0;
  } else {
    const double a = x * std::numbers::pi;
    v = odd ? std::sin(a) : std::sin(-a);
  }
  // The factor changes only with the index, so each half-cycle keeps one height. With 4
  // half-cycles it is 1, 0.5, about 0.29, about 0.13, and 0 on the step that ends the shake.
  if (m_decay && m_halfCycles != 0)
    v = static_cast<float>(1.0 - std::sqrt(static_cast<double>(m_index) / m_halfCycles)) * v;
  m_level = v;
  m_offsetX = static_cast<LONG>(m_amplitudeX * v);
  m_offsetY = static_cast<LONG>(m_amplitudeY * v);
  return m_halfCycles != 0 && m_index >= m_halfCycles;
}

void CTaskWork_Shake::SetHalfCycles(DWORD count) {
  // The index is not reset, so the fade starts part way: a count of 4 set at index 1 halves the
  // swing at once.
  m_halfCycles = count;
  m_decay = count != 0;
}

HRESULT CreateShakeTask(CTaskInfo** slot, CTaskInfo* parent, const SShakeParams* params,
                        DWORD movePriority, DWORD drawPriority, BYTE checkSettings) {
  KP_FAIL_IF(!params, E_INVALIDARG);
  return screeneffect::CreateEffectTask<CTaskWork_Shake>(
      slot, parent, "CTaskWork_Shake", movePriority, drawPriority,
      [&](CTaskInfo* task, CTaskWork_Shake* work) {
        KP_RETURN_IF_FAILED(work->Init(task, *params, checkSettings));
        SetTaskProcedure(task, &ShakeStep, nullptr);
        SetTaskDrawProcedure(task, &ShakeDraw, nullptr);
        return S_OK;
      });
}

HRESULT EndShakeTask(CTaskInfo* task, DWORD halfCycles) {
  CTaskWork_Shake* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->SetHalfCycles(halfCycles);
  return S_OK;
}

SShakeParams MakeShakeParams(LONG amplitudeX, LONG amplitudeY, DWORD swingTime, LONG swings,
                             DWORD extraHalfSwing, DWORD fadeOut) {
  if (swings == -1) swings = 0;
  SShakeParams p{};
  p.amplitudeX = amplitudeX;
  p.amplitudeY = amplitudeY;
  p.period = swingTime;
  // Three swings and an extra half make 7 half-cycles. A count of -1 with the extra half makes 1,
  // which ends; without it the result is 0, endless, and fadeOut then has no effect in Step.
  p.halfCycles = static_cast<DWORD>(swings) * 2 + (extraHalfSwing != 0 ? 1 : 0);
  p.wave = 1;
  p.decay = fadeOut != 0 ? 1 : 0;
  return p;
}

TaskResult ShakeStep(CTaskInfo* task) {
  return screeneffect::StepUntilDone<CTaskWork_Shake, &CTaskWork_Shake::Step>(task);
}

TaskResult ShakeDraw(CTaskInfo* task) {
  CTaskWork_Shake* work = GetTaskWorkOrReport<CTaskWork_Shake>(task);
  if (work == nullptr) return TaskResult::Error;
  // Only the picture is withheld here; the time runs on in ShakeStep.
  if (screeneffect::DrawingSuppressed(work->GetCheckSettings())) return TaskResult::Continue;
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  if (SUCCEEDED(screeneffect::CaptureForDraw(work->GetTexture()))) {
    const RECT source{0, 0, static_cast<LONG>(g_Graphics.GetScreenWidth()),
                      static_cast<LONG>(g_Graphics.GetScreenHeight())};
    const HRESULT drawn =
        DrawSprite(&g_Graphics, nullptr, work->GetOffsetX(), work->GetOffsetY(), work->GetTexture(),
                   &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, 0);
    if (FAILED(drawn)) LOG_HR(drawn);
  }
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

#include "Common/EffectControl/ScreenEffect/Smooth.h"

#include <cmath>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/ScreenEffect/ScreenEffect.h"
#include "Lib/app/Guard.h"

void CSmooth::Clear() {
  m_strength = 0;
  m_sprites.Release();
}

HRESULT CSmooth::Create(DWORD strength) {
  KP_FAIL_IF(strength < 1 || strength > kMaxStrength, E_INVALIDARG);
  Clear();
  KP_RETURN_IF_FAILED(m_sprites.Create(2 * strength));
  m_strength = strength;
  return S_OK;
}

DWORD CSmooth::CopyOpacity(DWORD strength, DWORD k, DWORD a) {
  const float w = std::pow(static_cast<float>(k + 1) / static_cast<float>(2 * strength + 2), 0.24f);
  return a - static_cast<DWORD>(static_cast<float>(a) * w);
}

HRESULT CSmooth::Pass(LONG dx, LONG dy, DWORD opacity) {
  // The whole virtual screen, whatever the screen size says.
  const RECT source{0, 0, 1024, 576};
  m_sprites.Clear();
  m_sprites.SetBlendMode(0);
  m_sprites.SetTexture(ScreenCopyTexture);
  DWORD k = 0;
  for (LONG i = 1; i <= static_cast<LONG>(m_strength); ++i) {
    for (LONG sign : {1, -1}) {
      const DWORD a = CopyOpacity(m_strength, k++, opacity);
      const HRESULT hr =
          m_sprites.AddSprite(sign * dx * i, sign * dy * i, &source, static_cast<WORD>(a));
      if (FAILED(hr)) return LOG_HR(hr);
    }
  }
  KP_RETURN_IF_FAILED(m_sprites.Draw(&g_Graphics, nullptr));
  return S_OK;
}

HRESULT CSmooth::Draw(LONG step, DWORD opacity) {
  KP_FAIL_IF(m_strength == 0, KP_E_NO_WORK);
  opacity &= 0xFFFF;
  if (step == 0 || opacity == 0 || !screeneffect::HeavyEffectsOn()) return S_OK;
  if (opacity > 255) opacity = 255;
  KP_RETURN_IF_FAILED(screeneffect::CaptureForDraw(ScreenCopyTexture));
  // Every copy lies a whole number of pixels off the picture, so each pixel
  // samples a texel's centre and filtering gives the nearest texel anyway:
  // sampling it directly draws the same picture for less work per pixel.
  g_Graphics.SetPointSampler(0);
  KP_RETURN_IF_FAILED(Pass(step, 0, opacity));
  // The copy now holds the horizontally blurred picture.
  KP_RETURN_IF_FAILED(g_Graphics.CaptureScreenToTexture(ScreenCopyTexture));
  KP_RETURN_IF_FAILED(Pass(0, step, opacity));
  return S_OK;
}

HRESULT CTaskWork_Smooth::Init(CTaskInfo* task, const SSmoothParams& params) {
  KP_FAIL_IF(!task, E_INVALIDARG);
  m_task = nullptr;
  m_step = 0;
  m_opacity = 0;
  m_smooth.Clear();
  m_task = task;
  SetTaskProcedure(task, &SmoothMove, nullptr);
  SetTaskDrawProcedure(task, &SmoothDraw, nullptr);
  KP_RETURN_IF_FAILED(m_smooth.Create(params.strength));
  m_step = params.step;
  m_opacity = params.opacity;
  return S_OK;
}

HRESULT CreateSmoothTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                         DWORD drawPriority, const SSmoothParams* params) {
  KP_FAIL_IF(!params, E_INVALIDARG);
  return screeneffect::CreateEffectTask<CTaskWork_Smooth>(
      slot, parent, "CTaskWork_Smooth", movePriority, drawPriority,
      [&](CTaskInfo* task, CTaskWork_Smooth* work) { return work->Init(task, *params); });
}

TaskResult SmoothMove(CTaskInfo*) { return TaskResult::Continue; }

TaskResult SmoothDraw(CTaskInfo* task) {
  CTaskWork_Smooth* work = GetTaskWorkOrReport<CTaskWork_Smooth>(task);
  if (work == nullptr) return TaskResult::Error;
  g_Graphics.ApplyStateBlock();
  g_Graphics.SetupTransforms();
  g_Graphics.ResetViewport();
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  // A failure of the blur is logged where it happens and goes no further.
  work->GetSmooth().Draw(work->GetStep(), work->GetOpacity() & 0xFFFF);
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

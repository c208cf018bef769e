/*
 * Lays enlarged copies of the captured screen, and optionally a colour, over the picture for a
 * limited time. Creation clamps the values that Step and GetCopyOpacity rely on, then hands them
 * to Init. Each Step counts the remaining time down and derives the zoom and the fill level from
 * one sine value, which SurpriseDraw then uses without changing them. The presets go through the
 * same creation function as free values.
 */
#include "Common/EffectControl/ScreenEffect/Surprise.h"

#include <cmath>
#include <numbers>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/ScreenEffect/ScreenEffect.h"
#include "Lib/app/Guard.h"

// Three groups of three: in each, the zoom step rises from 0.02 through 0.05 to 0.10 and the
// copies from 3 to 5. The first group has a fill opacity of 0 and so draws no fill.
const SSurpriseParams kSurprisePresets[kSurprisePresetCount] = {
    {0.02f, 0.02f, 100, 0, 3, 0xFFFFFF, 0, 0},   {0.05f, 0.05f, 100, 0, 4, 0xFFFFFF, 0, 0},
    {0.10f, 0.10f, 100, 0, 5, 0xFFFFFF, 0, 0},   {0.02f, 0.02f, 100, 0, 3, 0x8080FF, 255, 3},
    {0.05f, 0.05f, 100, 0, 4, 0x8080FF, 255, 3}, {0.10f, 0.10f, 100, 0, 5, 0x8080FF, 255, 3},
    {0.02f, 0.02f, 100, 0, 3, 0x808080, 255, 1}, {0.05f, 0.05f, 100, 0, 4, 0x808080, 255, 1},
    {0.10f, 0.10f, 100, 0, 5, 0x808080, 255, 1},
};

void CTaskWork_Surprise::Init(DWORD duration, const SSurpriseParams& params) {
  m_duration = duration;
  // Signed, so that a frame longer than the time left shows as a negative value in Step.
  m_remaining = static_cast<LONG>(duration);
  m_params = params;
  // The extra one also keeps the divisor in GetCopyOpacity above 0.
  m_copyCount = params.copies + 1;
  m_level = 0;
  m_zoomX = m_zoomY = 0.0f;
  m_texture = ScreenCopyTexture;
}

bool CTaskWork_Surprise::Step(DWORD milliseconds) {
  bool done = false;
  m_remaining -= static_cast<LONG>(milliseconds);
  if (m_remaining <= 0) {
    // At exactly 0 the sine is 0, so the last step leaves no zoom and no fill.
    m_remaining = 0;
    done = true;
  }
  // Time runs from the full duration down to 0, and half a sine reads the same both ways: with 150
  // of 300 ms left, s is at its peak of 1. The duration must not be 0.
  const double s = std::sin(static_cast<double>(m_remaining) / m_duration * std::numbers::pi);
  // The level is the copy opacity scaled by the sine in 16.16, and GetFillOpacity scales it again.
  // With a copy opacity of 100 and a fill opacity of 255, the fill therefore peaks at 100.
  m_level = static_cast<DWORD>(
      (static_cast<INT64>(m_params.copyOpacity) * static_cast<INT64>(s * 65536.0)) >> 16);
  m_zoomX = static_cast<float>(m_params.zoomStepX * s);
  m_zoomY = static_cast<float>(m_params.zoomStepY * s);
  return done;
}

DWORD CTaskWork_Surprise::GetCopyOpacity(DWORD i) const {
  // Opacity falls evenly from copy to copy: 100 with 3 copies asked for gives 75, 50, 25 and 0. It
  // does not follow the sine; only the enlargement does.
  return m_params.copyOpacity - ((i + 1) * m_params.copyOpacity) / m_copyCount;
}

HRESULT CreateSurpriseTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                           DWORD drawPriority, DWORD duration, float zoomStepX, float zoomStepY,
                           DWORD copyOpacity, DWORD copyBlendMode, DWORD copies, DWORD fillColour,
                           DWORD fillOpacity, DWORD fillBlendMode) {
  // Step divides by the duration, so 0 becomes 1.
  if (duration == 0) duration = 1;
  if (duration > CTaskWork_Surprise::kMaxDuration) duration = CTaskWork_Surprise::kMaxDuration;
  if (copies > CTaskWork_Surprise::kMaxCopies) copies = CTaskWork_Surprise::kMaxCopies;
  const SSurpriseParams params{zoomStepX, zoomStepY,  copyOpacity, copyBlendMode,
                               copies,    fillColour, fillOpacity, fillBlendMode};
  return screeneffect::CreateEffectTask<CTaskWork_Surprise>(
      slot, parent, "CTaskWork_Surprise", movePriority, drawPriority,
      [&](CTaskInfo* task, CTaskWork_Surprise* work) {
        work->Init(duration, params);
        // The first move pass only hands over; the step runs from the next.
        SetTaskProcedure(task, &TaskReturnToSaved, &SurpriseStep);
        SetTaskDrawProcedure(task, &SurpriseDraw, nullptr);
        return S_OK;
      });
}

HRESULT CreateSurprisePresetTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                                 DWORD drawPriority, DWORD duration, DWORD preset) {
  if (preset >= kSurprisePresetCount) {
    LOG_WARNING("warning : surprise preset %u taken as 0", preset);
    preset = 0;
  }
  const SSurpriseParams& p = kSurprisePresets[preset];
  return CreateSurpriseTask(slot, parent, movePriority, drawPriority, duration, p.zoomStepX,
                            p.zoomStepY, p.copyOpacity, p.copyBlendMode, p.copies, p.fillColour,
                            p.fillOpacity, p.fillBlendMode);
}

TaskResult SurpriseStep(CTaskInfo* task) {
  return screeneffect::StepUntilDone<CTaskWork_Surprise, &CTaskWork_Surprise::Step>(task);
}

TaskResult SurpriseDraw(CTaskInfo* task) {
  CTaskWork_Surprise* work = GetTaskWorkOrReport<CTaskWork_Surprise>(task);
  if (work == nullptr) return TaskResult::Error;
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  // The scene is already open here, so a failed capture must still close it before leaving.
  if (FAILED(screeneffect::CaptureForDraw(work->GetTexture()))) {
    g_Graphics.EndScene();
    return TaskResult::Continue;
  }
  const LONG width = static_cast<LONG>(g_Graphics.GetScreenWidth());
  const LONG height = static_cast<LONG>(g_Graphics.GetScreenHeight());
  const LONG cx = width >> 1;
  const LONG cy = height >> 1;
  const RECT source{0, 0, width, height};
  // Each copy adds one more zoom step: at 0.05 the scales are 1.05, 1.10, 1.15 and so on. The
  // screen's centre is both position and pivot, so the copies grow evenly to all sides.
  float scaleX = 1.0f + work->GetZoomX();
  float scaleY = 1.0f + work->GetZoomY();
  const SSurpriseParams& p = work->GetParams();
  for (DWORD i = 0; i < work->GetCopyCount(); ++i) {
    const HRESULT drawn =
        DrawSprite(&g_Graphics, nullptr, cx, cy, work->GetTexture(), &source,
                   static_cast<float>(cx), static_cast<float>(cy), scaleX, scaleY, 0.0f, 0xFFFFFF,
                   static_cast<WORD>(work->GetCopyOpacity(i)), p.copyBlendMode);
    // A failed copy is logged and the remaining ones are still tried.
    if (FAILED(drawn)) LOG_HR(drawn);
    scaleX += work->GetZoomX();
    scaleY += work->GetZoomY();
  }
  // Drawn after the copies so that the colour covers them as well.
  if (p.fillOpacity != 0) {
    const HRESULT filled =
        DrawFillRectOnDevice(g_Graphics.GetDevice(), &source, 0, 0, 1.0f, 1.0f, 0.0f, p.fillColour,
                             static_cast<WORD>(work->GetFillOpacity()), p.fillBlendMode);
    if (FAILED(filled)) LOG_HR(filled);
  }
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

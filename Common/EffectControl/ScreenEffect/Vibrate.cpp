/*
 * Moves, scales and turns the captured picture along a fixed closed path of points. VibrateRun
 * calls Run each frame until the time is up and the step budget is spent, then hands the task over
 * to VibrateDecay, whose Decay lowers the amplitudes to 0. Both go through Advance, which moves
 * along the path and computes the values that VibrateDraw reads. The work changes its own copy of
 * the record as it goes, so the budget and amplitudes in it are running state. Most quantities are
 * 16.16 fixed point.
 */
#include "Common/EffectControl/ScreenEffect/Vibrate.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/ScreenEffect/ScreenEffect.h"
#include "Common/EffectControl/ScreenEffect/VibrateSine.h"
#include "Lib/app/Guard.h"

// Points are 16.16 fractions of the amplitude: at 8 pixels the horizontal targets are -8, 8, 0, 2,
// -4, 2 and 0. The last point is 0 on both axes, so each round passes through rest.
const LONG kVibratePathX[CTaskWork_VibrateB::kPathPoints] = {-0x10000, 0x10000, 0, 0x4000,
                                                             -0x8000,  0x4000,  0};
const LONG kVibratePathY[CTaskWork_VibrateB::kPathPoints] = {0x8000,  0xC000,  0x8000, 0,
                                                             -0x8000, -0x4000, 0};

void CTaskWork_VibrateB::Init(const SVibrateParams& params, BYTE checkSettings) {
  m_params = params;
  // Either mark of an endless run sets the other, so Run needs no special case: a duration of 0
  // with a budget of 4 becomes a budget of -1.
  if (m_params.duration == 0) {
    m_params.stepBudget = -1;
  } else if (m_params.stepBudget == -1) {
    m_params.duration = 0;
  }
  if (m_params.duration > kMaxDuration) m_params.duration = kMaxDuration;
  m_offsetX = m_offsetY = 0;
  m_scaleX = m_scaleY = 0x10000;
  m_rotation = 0;
  m_step = 0;
  m_elapsed = 0;
  m_phase = 0;
  // The first step leads from rest to point 0; later steps start where the one before ended.
  m_fromX = m_fromY = 0;
  m_toX = kVibratePathX[0];
  m_toY = kVibratePathY[0];
  m_texture = ScreenCopyTexture;
  m_checkSettings = checkSettings;
}

void CTaskWork_VibrateB::Advance(DWORD dt) {
  // Points per second times seconds, both 16.16, gives the part of a step covered. A speed of 8
  // and a dt of 0x800, 1/32 second, add 0x4000, a quarter step. The 64-bit product keeps large
  // speeds from overflowing.
  m_phase += static_cast<DWORD>((static_cast<UINT64>(m_params.speed) * dt) >> 16);
  if (m_phase >= 0x10000) {
    // At most one path point a frame: the excess is dropped.
    m_phase = 0;
    // The budget stops at 0 and -1 is never counted, while the path itself goes on round in either
    // case.
    if (m_params.stepBudget != 0 && m_params.stepBudget != -1) --m_params.stepBudget;
    m_step = (m_step + 1) % kPathPoints;
    m_fromX = m_toX;
    m_fromY = m_toY;
    m_toX = kVibratePathX[m_step];
    m_toY = kVibratePathY[m_step];
  }
  const INT64 phase = m_phase;
  // Straight-line interpolation: half way from -0x10000 to 0x10000 gives 0.
  const INT64 fx = m_fromX + ((static_cast<INT64>(m_toX - m_fromX) * phase) >> 16);
  const INT64 fy = m_fromY + ((static_cast<INT64>(m_toY - m_fromY) * phase) >> 16);
  // Two 16.16 factors carry 32 fraction bits, so this shift leaves whole pixels.
  m_offsetX = static_cast<LONG>((fx * static_cast<INT64>(m_params.amplitudeX)) >> 32);
  m_offsetY = static_cast<LONG>((fy * static_cast<INT64>(m_params.amplitudeY)) >> 32);
  // Rises from 0 to 1 over even steps, falls back over odd ones.
  const INT64 s = m_step & 1;
  // On an even step k equals the phase, on an odd one 0x10000 less the phase: at phase 0x4000 that
  // is 0x4000 or 0xC000.
  const INT64 k = (s << 16) + (((((s ^ 1) << 16) - (s << 16)) * phase) >> 16);
  m_scaleX = static_cast<LONG>(0x10000 + ((k * static_cast<LONG>(m_params.zoomX)) >> 16));
  m_scaleY = static_cast<LONG>(0x10000 + ((k * static_cast<LONG>(m_params.zoomY)) >> 16));
  const LONG r = static_cast<LONG>((k * static_cast<LONG>(m_params.rotation)) >> 16);
  // The turn goes one way in the first half of a step and the other way in the second.
  m_rotation = m_phase < 0x8000 ? -r : r;
}

bool CTaskWork_VibrateB::Run(DWORD milliseconds) {
  bool decay = false;
  m_elapsed += milliseconds;
  if (m_elapsed >= m_params.duration) {
    // Holding the time at the duration keeps it from growing while the budget is still being used
    // up.
    m_elapsed = m_params.duration;
    // At speed 0 no path step is ever under way, so a budget left would never
    // run out: the decay begins once the time is up.
    decay = m_params.stepBudget == 0 || (m_params.speed == 0 && m_params.stepBudget != -1);
  }
  // This comes after the decision, so a budget spent in this call starts the decay on the next
  // one.
  Advance(screeneffect::StepToFixedSeconds(milliseconds));
  return decay;
}

bool CTaskWork_VibrateB::Decay(DWORD milliseconds) {
  const UINT64 dt = screeneffect::StepToFixedSeconds(milliseconds);
  bool zero = true;
  const struct {
    DWORD* amplitude;
    DWORD rate;
  } pairs[] = {{&m_params.amplitudeX, m_params.decayX},
               {&m_params.amplitudeY, m_params.decayY},
               {&m_params.zoomX, m_params.decayZoomX},
               {&m_params.zoomY, m_params.decayZoomY},
               {&m_params.rotation, m_params.decayRotation}};
  // The &= calls DecreaseOrZero for every pair, whatever the earlier results; a short-circuit
  // would hold back the later amplitudes until the first had gone.
  for (const auto& pair : pairs)
    zero &= DecreaseOrZero(pair.amplitude, static_cast<DWORD>((pair.rate * dt) >> 16));
  // The path keeps moving while it shrinks, so the picture does not freeze during the decay.
  Advance(static_cast<DWORD>(dt));
  return zero;
}

void CTaskWork_VibrateB::End() {
  // Set after Init, so the pairing of the endless marks is not applied. The time counts as up at
  // once, and the budget of 1 lets the step under way finish before the decay, even for an endless
  // run.
  m_params.duration = 0;
  m_params.stepBudget = 1;
}

HRESULT CreateVibrateTask(CTaskInfo** slot, CTaskInfo* parent, const SVibrateParams* params,
                          DWORD movePriority, DWORD drawPriority, BYTE checkSettings) {
  KP_FAIL_IF(!params, E_INVALIDARG);
  return screeneffect::CreateEffectTask<CTaskWork_VibrateB>(
      slot, parent, "CTaskWork_VibrateB", movePriority, drawPriority,
      [&](CTaskInfo* task, CTaskWork_VibrateB* work) {
        work->Init(*params, checkSettings);
        SetTaskProcedure(task, &VibrateRun, nullptr);
        SetTaskDrawProcedure(task, &VibrateDraw, nullptr);
        return S_OK;
      });
}

HRESULT EndVibrateTask(CTaskInfo* task) {
  CTaskWork_VibrateB* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  work->End();
  return S_OK;
}

namespace {

// An amplitude's size: the path swings both ways whatever its sign, and the
// decay takes every amplitude down to 0 from above.
DWORD Magnitude(LONG value) {
  // Negating as unsigned also works for the lowest LONG, giving 0x80000000 where a signed negation
  // would overflow.
  return value < 0 ? 0u - static_cast<DWORD>(value) : static_cast<DWORD>(value);
}

}  // namespace

SVibrateParams MakeVibrateParams(DWORD duration, DWORD speed, LONG amplitudeX, LONG amplitudeY,
                                 LONG scaleX, LONG scaleY, LONG rotation) {
  const DWORD quarter = speed / 4;
  // A quarter of the speed, but at least 50 a second: speed 100 gives 50, speed 400 gives 100. The
  // same rate serves zoom and rotation, whose values are far smaller: a zoom of 0.2 is gone within
  // 4 ms.
  const DWORD decay = (quarter > 50 ? quarter : 50) * 0x10000u;
  SVibrateParams p{};
  p.amplitudeX = Magnitude(amplitudeX) * 0x10000u;
  p.amplitudeY = Magnitude(amplitudeY) * 0x10000u;
  // Percent to a 16.16 fraction: 20 becomes 13107, about 0.2. Multiplying before dividing keeps
  // the fraction.
  p.zoomX = Magnitude(scaleX) * 0x10000u / 100;
  p.zoomY = Magnitude(scaleY) * 0x10000u / 100;
  p.rotation = Magnitude(rotation) * 0x10000u / 3600;
  p.decayX = p.decayY = p.decayZoomX = p.decayZoomY = p.decayRotation = decay;
  p.speed = speed * 0x10000u;
  p.duration = duration;
  // Even a very short duration passes four path points before the decay; with a duration of 0,
  // Init replaces this by -1.
  p.stepBudget = 4;
  return p;
}

TaskResult VibrateRun(CTaskInfo* task) {
  CTaskWork_VibrateB* work = GetTaskWorkOrReport<CTaskWork_VibrateB>(task);
  if (work == nullptr) return TaskResult::Error;
  // This frame's movement is already done in Run, so only the procedure is exchanged here.
  if (work->Run(screeneffect::FrameStep())) SetTaskProcedure(task, &VibrateDecay, nullptr);
  return TaskResult::Continue;
}

TaskResult VibrateDecay(CTaskInfo* task) {
  return screeneffect::StepUntilDone<CTaskWork_VibrateB, &CTaskWork_VibrateB::Decay>(task);
}

TaskResult VibrateDraw(CTaskInfo* task) {
  CTaskWork_VibrateB* work = GetTaskWorkOrReport<CTaskWork_VibrateB>(task);
  if (work == nullptr) return TaskResult::Error;
  if (screeneffect::DrawingSuppressed(work->GetCheckSettings())) return TaskResult::Continue;
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  const LONG width = static_cast<LONG>(g_Graphics.GetScreenWidth());
  const LONG height = static_cast<LONG>(g_Graphics.GetScreenHeight());
  const HRESULT hr = g_Graphics.CaptureScreenToTexture(work->GetTexture());
  if (FAILED(hr)) {
    LOG_HR(hr);
  } else {
    const RECT source{0, 0, width, height};
    // The picture's centre is the pivot, placed at the screen's centre plus the offset, so scale
    // and turn act about the middle. Dividing by 65536 turns 16.16 into float: 0x18000 becomes
    // 1.5.
    const HRESULT drawn = DrawSprite(
        &g_Graphics, nullptr, width / 2 + work->GetOffsetX(), height / 2 + work->GetOffsetY(),
        work->GetTexture(), &source, width * 0.5f, height * 0.5f, work->GetScaleX() / 65536.0f,
        work->GetScaleY() / 65536.0f, work->GetRotation() / 65536.0f, 0xFFFFFF, 255, 0);
    if (FAILED(drawn)) LOG_HR(drawn);
  }
  // Reached after a failed capture too, so the scene opened above is always closed.
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

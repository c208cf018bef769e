/*
 * Enlarges the old picture, the new screen or both about the screen centre while one replaces the
 * other. A mode picks a pair of move and draw procedures: the move advances the work object's
 * scale and alpha, and the draw interprets them, so alpha means a fade in some modes and a plain
 * switch in another. Thin wrappers pass flags to shared move and draw bodies. Creation must run
 * one advance of zero length after Init, because Init leaves the scales at 0.
 */
#include "Common/EffectControl/Transition/TransZoom.h"

#include <cmath>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/EffectControl/Transition/TransitionKind.h"
#include "Lib/app/Log.h"

namespace {

constexpr float kMaxFactor = 50.0f;

TaskResult ZoomMoveInverted(CTaskInfo* task);
TaskResult ZoomMove(CTaskInfo* task);
TaskResult ZoomMoveInOut(CTaskInfo* task);
TaskResult ZoomMoveBoth(CTaskInfo* task);
TaskResult ZoomDrawNewOverOld(CTaskInfo* task);
TaskResult ZoomDrawOld(CTaskInfo* task);
TaskResult ZoomDrawSwap(CTaskInfo* task);
TaskResult ZoomDrawBoth(CTaskInfo* task);

const RECT kScreen{0, 0, static_cast<LONG>(CGraphics::kScreenWidth),
                   static_cast<LONG>(CGraphics::kScreenHeight)};

// The texture about the centre at scale s (s = 1 and alpha given: unzoomed).
void DrawZoomed(CTexture* texture, float s, WORD alpha) {
  if (!texture) return;
  // Only the part that stays visible is drawn. Half its size is the pivot, placed on the screen
  // centre, so the picture grows evenly to all sides.
  const RECT source = ZoomSourceRect(kScreen, s, s);
  const HRESULT hr = DrawSprite(
      &g_Graphics, nullptr, CGraphics::kScreenWidth / 2, CGraphics::kScreenHeight / 2, texture,
      &source, static_cast<float>((source.right - source.left) / 2),
      static_cast<float>((source.bottom - source.top) / 2), s, s, 0.0f, 0xFFFFFF, alpha, 0);
  if (FAILED(hr)) LOG_HR(hr);
}

// The flags select the curve for a mode: inverted runs it from 1 down to 0, second also updates
// the second scale, and inOut ignores both.
TaskResult MoveWith(CTaskInfo* task, bool inOut, bool inverted, bool second) {
  auto* work = GetTransitionWork<CTWork_Trans_Zoom>(task);
  if (!work) return TaskResult::Error;
  const DWORD step = TransitionFrameStep();
  const bool ended = inOut ? work->AdvanceInOut(step) : work->Advance(step, inverted, second);
  // The values are already final when the stop is requested.
  if (ended) task->Stop();
  return TaskResult::Continue;
}

TaskResult ZoomMoveInverted(CTaskInfo* task) { return MoveWith(task, false, true, false); }
TaskResult ZoomMove(CTaskInfo* task) { return MoveWith(task, false, false, false); }
TaskResult ZoomMoveInOut(CTaskInfo* task) { return MoveWith(task, true, false, false); }
TaskResult ZoomMoveBoth(CTaskInfo* task) { return MoveWith(task, false, true, true); }

// Runs draw between the scene's begin and end with the sampler filter set.
template <class Draw>
TaskResult DrawWith(CTaskInfo* task, bool reset, Draw&& draw) {
  auto* work = GetTransitionWork<CTWork_Trans_Zoom>(task);
  if (!work) return TaskResult::Error;
  if (reset) {
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
  }
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  g_Graphics.SetSamplerFilter(0);
  draw(work);
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

CVTexture* OldPicture(CTWork_Trans_Zoom* work) {
  CVTexture* old = work->GetPicture();
  if (!old) LOG_ERROR_HERE();
  return old;
}

TaskResult ZoomDrawNewOverOld(CTaskInfo* task) {
  return DrawWith(task, true, [](CTWork_Trans_Zoom* work) {
    // Copied first, because the draws below overwrite the new screen in the target.
    CTexture* copy = CopyNewScreen();
    CVTexture* old = OldPicture(work);
    if (!old) return;
    DrawZoomed(copy, work->GetScale(), 255);
    // Alpha falls from 255 to 0 here, so the old picture hides the strongly enlarged new screen at
    // first and fades as that shrinks to normal size.
    DrawScreenPicture(old, 0, 0, static_cast<WORD>(work->GetAlpha()));
  });
}

TaskResult ZoomDrawOld(CTaskInfo* task) {
  return DrawWith(task, false, [](CTWork_Trans_Zoom* work) {
    CVTexture* old = OldPicture(work);
    // In this mode alpha rises with the scale, so it is subtracted to fade the old picture out as
    // it grows over the new screen.
    if (old) DrawZoomed(old, work->GetScale(), static_cast<WORD>(255 - work->GetAlpha()));
  });
}

TaskResult ZoomDrawSwap(CTaskInfo* task) {
  return DrawWith(task, false, [](CTWork_Trans_Zoom* work) {
    CTexture* copy = CopyNewScreen();
    CVTexture* old = OldPicture(work);
    if (!old) return;
    // Alpha serves as a switch: 255 up to the midpoint, 0 after it. The pictures change places
    // near the largest zoom.
    DrawZoomed(work->GetAlpha() != 0 ? static_cast<CTexture*>(old) : copy, work->GetScale(), 255);
  });
}

TaskResult ZoomDrawBoth(CTaskInfo* task) {
  return DrawWith(task, false, [](CTWork_Trans_Zoom* work) {
    CTexture* copy = CopyNewScreen();
    CVTexture* old = OldPicture(work);
    if (!old) return;
    // The new screen shrinks to normal size underneath while the old picture grows and fades on
    // top, each with its own scale.
    DrawZoomed(copy, work->GetScale(), 255);
    DrawZoomed(old, work->GetSecondScale(), static_cast<WORD>(work->GetAlpha()));
  });
}

}  // namespace

RECT ZoomSourceRect(const RECT& screen, float sx, float sy) {
  const float hx = static_cast<float>(screen.right - screen.left) * 0.5f;
  // Rounded up so the enlarged piece still covers the screen. A width of 640 at scale 3 gives 107
  // each side of the centre, 213 to 427, and 214 * 3 = 642 pixels.
  const float nx = std::ceil(hx / sx);
  const float hy = static_cast<float>(screen.bottom - screen.top) * 0.5f;
  const float ny = std::ceil(hy / sy);
  RECT out;
  out.left = static_cast<LONG>(hx) - static_cast<LONG>(nx);
  out.right = static_cast<LONG>(hx) + static_cast<LONG>(nx);
  out.top = static_cast<LONG>(hy) - static_cast<LONG>(ny);
  out.bottom = static_cast<LONG>(hy) + static_cast<LONG>(ny);
  return out;
}

DWORD CTWork_Trans_Zoom::Init(DWORD duration, DWORD modeValue, float factor) {
  m_duration = ClampTransitionDuration(duration, 10);
  // The value packs two settings: the low 12 bits are the mode, the next 4 the curve. 0x2001 is
  // mode 1 with the fifth root; a mode above 3 becomes 0.
  DWORD mode = modeValue & 0xFFF;
  if (mode > 3) mode = 0;
  if (factor < -kMaxFactor) factor = -kMaxFactor;
  if (factor > kMaxFactor) factor = kMaxFactor;
  m_elapsed = 0;
  m_factor = factor;
  m_scale = 0;
  m_secondScale = 0;
  m_curve = modeValue & 0xF000;
  return mode;
}

// Computes the new time without storing it; the callers set m_elapsed themselves.
DWORD CTWork_Trans_Zoom::Reach(DWORD step, bool* ended) {
  DWORD t = m_elapsed + step;
  *ended = t >= m_duration;
  if (*ended) t = m_duration;
  return t;
}

bool CTWork_Trans_Zoom::Advance(DWORD step, bool inverted, bool withSecondScale) {
  bool ended = false;
  const DWORD t = Reach(step, &ended);
  float e = static_cast<float>(t) / static_cast<float>(m_duration);
  if (inverted) e = 1.0f - e;
  const float r = 1.0f - e;
  // The fifth power holds the zoom back until late, the fifth root makes it jump early; another
  // curve value stays linear. At e = 0.25 and factor 4, the scale is 2 when linear, about 1.004
  // with the power and about 4.03 with the root.
  float g = e;
  if (m_curve == kCurveFifthPower)
    g = std::pow(e, 5.0f);
  else if (m_curve == kCurveFifthRoot)
    g = std::pow(e, 0.2f);
  m_scale = g * m_factor + 1.0f;
  m_alpha = static_cast<INT32>(g * 255.0f);
  // Taken from the uncurved r, so the second scale changes linearly and runs opposite to the
  // first.
  if (withSecondScale) m_secondScale = r * m_factor + 1.0f;
  m_elapsed = t;
  return ended;
}

bool CTWork_Trans_Zoom::AdvanceInOut(DWORD step) {
  bool ended = false;
  const DWORD t = Reach(step, &ended);
  float c = static_cast<float>(t) / static_cast<float>(m_duration);
  if (c > 0.5f) {
    m_alpha = 0;
    // Folds the second half back onto the first. With factor 4, both 250 and 750 of 1000 give 0.5
    // to the fifth power, 0.03125, and scale 1.125; 500 gives the peak of 5. The curve bits play
    // no part here.
    c = 1.0f - c;
  } else {
    m_alpha = 255;
  }
  m_scale = std::pow(2.0f * c, 5.0f) * m_factor + 1.0f;
  m_elapsed = t;
  return ended;
}

HRESULT CreateZoomTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD modeValue,
                       float factor, DWORD drawPriority) {
  CTaskInfo* task = nullptr;
  CTWork_Trans_Zoom* work = nullptr;
  HRESULT hr = BeginTransition(slot, "Zoom", nullptr, nullptr, drawPriority, &task, &work);
  if (FAILED(hr)) return hr;
  const DWORD mode = work->Init(duration, modeValue, factor);
  // Indexed by the mode from Init. The flags in the switch below must match those the paired move
  // procedure passes.
  static constexpr struct {
    TaskProcedure move, draw;
  } kModes[] = {{&ZoomMoveInverted, &ZoomDrawNewOverOld},
                {&ZoomMove, &ZoomDrawOld},
                {&ZoomMoveInOut, &ZoomDrawSwap},
                {&ZoomMoveBoth, &ZoomDrawBoth}};
  // Advances by zero to fill in the starting scale and alpha without using up time.
  switch (mode) {
    case 0: work->Advance(0, true, false); break;
    case 1: work->Advance(0, false, false); break;
    case 2: work->AdvanceInOut(0); break;
    default: work->Advance(0, true, true); break;
  }
  SetTaskProcedure(task, &TransitionFirstMove, kModes[mode].move);
  SetTaskDrawProcedure(task, &TransitionCaptureDraw, kModes[mode].draw);
  // Linked last, once the work values and both procedures are in place.
  LinkTask(parent, task, 1);
  return S_OK;
}

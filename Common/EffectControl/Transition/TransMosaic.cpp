/*
 * Draws and times two transitions from a saved old picture to the newly rendered screen, a mosaic
 * and a dissolve. For each, a work class turns elapsed time into one drawing value, a cell size or
 * a blend level, and a draw procedure reads that value without changing it. Both draws start from
 * a target that already holds the new screen, so the order of copying and drawing decides which
 * picture ends up where. The create functions tie a draw procedure to an initialised work object.
 */
#include "Common/EffectControl/Transition/TransMosaic.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/EffectControl/Transition/TransitionKind.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr DWORD kLargestCell = 100;

void MosaicDrawFrame(CTWork_Trans_Mosaic* work) {
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  // From the midpoint on, the old picture is no longer drawn, so the passes below pixelate the new
  // screen already in the target. Advance switches its curve at the same midpoint, where the cells
  // are large enough to hide the change.
  if (work->GetElapsed() < work->GetMidpoint()) {
    CVTexture* old = work->GetPicture();
    KP_FAIL_IF(!old);
    DrawScreenPicture(old, 0, 0);
  }
  const float cell = static_cast<float>(work->GetCellSize());
  const RECT whole{0, 0, static_cast<LONG>(CGraphics::kScreenWidth),
                   static_cast<LONG>(CGraphics::kScreenHeight)};
  CTexture* copy = CopyNewScreen();
  // First pass: shrink the whole screen into the upper left corner, so each cell becomes about one
  // pixel. Advance keeps the cell size at 1 or more, which the division needs.
  HRESULT hr = DrawSprite(&g_Graphics, nullptr, 0, 0, copy, &whole, 0.0f, 0.0f, 1.0f / cell,
                          1.0f / cell, 0.0f, 0xFFFFFF, 255, 0);
  if (FAILED(hr)) LOG_HR(hr);
  // The second copy has to follow the shrinking draw, because it picks up the reduced picture that
  // is now enlarged back.
  copy = CopyNewScreen();
  // The added 1 covers the part cell lost by integer division: 640 pixels in cells of 100 give 6 +
  // 1 = 7 columns, 700 pixels when enlarged.
  const RECT reduced{0, 0, static_cast<LONG>(CGraphics::kScreenWidth / work->GetCellSize() + 1),
                     static_cast<LONG>(CGraphics::kScreenHeight / work->GetCellSize() + 1)};
  hr = DrawSprite(&g_Graphics, nullptr, 0, 0, copy, &reduced, 0.0f, 0.0f, cell, cell, 0.0f,
                  0xFFFFFF, 255, 0);
  if (FAILED(hr)) LOG_HR(hr);
}

TaskResult MosaicDraw(CTaskInfo* task) {
  auto* work = GetTransitionWork<CTWork_Trans_Mosaic>(task);
  if (!work) return TaskResult::Error;
  if (SUCCEEDED(g_Graphics.BeginScene())) {
    MosaicDrawFrame(work);
    g_Graphics.EndScene();
  }
  return TaskResult::Continue;
}

TaskResult DissolveDraw(CTaskInfo* task) {
  auto* work = GetTransitionWork<CTWork_Trans_Dissolve>(task);
  if (!work) return TaskResult::Error;
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  // Copied before the old picture is drawn, which would otherwise be in the copy too.
  CTexture* copy = CopyNewScreen();
  CVTexture* old = work->GetPicture();
  const WORD level = static_cast<WORD>(work->GetLevel());
  if (!old) {
    LOG_ERROR_HERE();
  } else if (work->IsFirstHalf()) {
    DrawScreenPicture(old, 0, 0);
    DrawScreenPicture(copy, 0, 0, level, 1);
  } else {
    // The new screen is still in the target here, so only the fading old picture is added to it.
    DrawScreenPicture(old, 0, 0, level, 1);
  }
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

}  // namespace

void CTWork_Trans_Mosaic::Init(DWORD duration) {
  m_duration = ClampTransitionDuration(duration, 10);
  m_elapsed = 0;
  m_midpoint = m_duration >> 1;
  m_largestCell = kLargestCell;
  m_cellSize = 1;
}

bool CTWork_Trans_Mosaic::Advance(DWORD step) {
  DWORD t = m_elapsed + step;
  const bool ended = t >= m_duration;
  if (ended) t = m_duration;
  const float p = static_cast<float>(t) / static_cast<float>(m_duration);
  // q climbs to about 1 at the midpoint and falls back to 0; cubing it keeps the cells small near
  // both ends. With duration 1000, t = 250 gives q = 0.5, cube 0.125 and cell 12, while t = 500
  // gives 100.
  const float q = t < m_midpoint ? 2.0f * p : 2.0f * (1.0f - p);
  const float cube = q * q * q;
  m_cellSize = static_cast<DWORD>(cube * static_cast<float>(m_largestCell));
  if (m_cellSize < 1) m_cellSize = 1;
  m_elapsed = t;
  return ended;
}

void CTWork_Trans_Dissolve::Init(DWORD duration) {
  m_duration = ClampTransitionDuration(duration, 1);
  m_level = 0;
  m_midpoint = m_duration >> 1;
  m_elapsed = 0;
  m_firstHalf = 1;
}

bool CTWork_Trans_Dissolve::Advance(DWORD step) {
  DWORD t = m_elapsed + step;
  const bool ended = m_duration <= t;
  if (ended) t = m_duration;
  m_elapsed = t;
  m_firstHalf = t < m_midpoint ? 1 : 0;
  if (m_firstHalf) {
    // Reached only when t is below the midpoint, so the midpoint is not 0 here and the level stays
    // under 256. With duration 1000, t = 250 gives 128, t = 500 takes the other branch at 255, and
    // t = 1000 ends at 0.
    m_level = (t << 8) / m_midpoint;
  } else {
    m_level = 255 - (t - m_midpoint) * 255 / (m_duration - m_midpoint);
  }
  return ended;
}

HRESULT CreateMosaicTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD drawPriority) {
  return CreateTransitionKind<CTWork_Trans_Mosaic>(
      slot, parent, "Mosaic", &MosaicDraw, drawPriority,
      [&](CTWork_Trans_Mosaic* work) { work->Init(duration); });
}

HRESULT CreateDissolveTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration,
                           DWORD drawPriority) {
  return CreateTransitionKind<CTWork_Trans_Dissolve>(
      slot, parent, "Dissolve", &DissolveDraw, drawPriority,
      [&](CTWork_Trans_Dissolve* work) { work->Init(duration); });
}

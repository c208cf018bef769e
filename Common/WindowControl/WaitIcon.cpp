/*
 * Runs the wait icon as a task: the move callback advances the animation by the game clock's step,
 * and the draw callback draws the current cell of the strip. A record with no frames, which is
 * also the state before one is set, neither advances nor draws. The free functions are the outside
 * entry points; they fetch the work object from the task and pass the call on.
 */
#include "Common/WindowControl/WaitIcon.h"

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/SkinImages.h"
#include "Common/WindowControl/WindowTaskProcs.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

using AdvWindow::SSkinWaitIcon;

// Runs twice for a created icon: from the constructor with a null task, then from CreateWaitIcon
// with the real one.
HRESULT CTWork_WaitIcon::Init(CTaskInfo* task) {
  m_definition = SSkinWaitIcon{};
  m_elapsed = 0;
  m_frame = 0;
  m_x = 0;
  m_y = 0;
  m_texture = nullptr;
  m_alpha = 256;
  m_task = task;
  return S_OK;
}

HRESULT CTWork_WaitIcon::SetDef(const SSkinWaitIcon* icon, AdvWindow::CSkinVTextureList* textures) {
  KP_FAIL_IF(icon == nullptr || textures == nullptr, E_INVALIDARG);
  CVTexture* texture = nullptr;
  // The texture is looked up before any member changes, so a failed lookup leaves the old record
  // and picture in use.
  KP_RETURN_IF_FAILED(textures->GetTexture(static_cast<UINT>(icon->image), &texture));
  const SSkinWaitIcon& d = m_definition;
  // The reference d names the stored record itself, so this comparison has to come before the
  // assignment below. Restarting on a new frame count also keeps m_frame below that count.
  const bool changed =
      icon->image != d.image || icon->nextCellX != d.nextCellX || icon->nextCellY != d.nextCellY ||
      icon->width != d.width || icon->height != d.height || icon->sourceX != d.sourceX ||
      icon->sourceY != d.sourceY || icon->frameCount != d.frameCount || texture != m_texture;
  m_definition = *icon;
  m_texture = texture;
  if (changed) {
    m_elapsed = 0;
    m_frame = 0;
  }
  return S_OK;
}

HRESULT CTWork_WaitIcon::SetPosition(INT x, INT y) {
  m_x = x;
  m_y = y;
  return S_OK;
}

void CTWork_WaitIcon::Advance(DWORD elapsed) {
  if (m_definition.frameCount == 0) return;
  m_elapsed += elapsed;
  // With an interval of 100, an update of 250 moves one frame and leaves 150; the next update
  // moves another even if it adds nothing. An interval of 0 moves one frame on every update.
  if (m_elapsed >= m_definition.interval) {
    m_frame = (m_frame + 1) % m_definition.frameCount;
    m_elapsed -= m_definition.interval;
  }
}

RECT CTWork_WaitIcon::GetSourceRect() const {
  const SSkinWaitIcon& d = m_definition;
  // Both offsets grow with the frame number, so a strip can run across, down or diagonally, but
  // does not wrap into rows. With sourceX 64 and nextCellX 32, frame 3 starts at 160.
  const LONG left = d.sourceX + static_cast<LONG>(m_frame) * d.nextCellX;
  const LONG top = d.sourceY + static_cast<LONG>(m_frame) * d.nextCellY;
  return RECT{left, top, left + d.width, top + d.height};
}

HRESULT CTWork_WaitIcon::Draw() {
  if (m_definition.frameCount == 0) return S_OK;
  const RECT source = GetSourceRect();
  const HRESULT hr = DrawSprite(&g_Graphics, nullptr, m_x, m_y, m_texture, &source, 0.0f, 0.0f,
                                1.0f, 1.0f, 0.0f, 0xFFFFFF, m_alpha, kSpriteBlendNormal);
  KP_FAIL_IF(FAILED(hr), hr);
  return S_OK;
}

namespace {

TaskResult WaitIconMove(CTaskInfo* task) {
  return MoveTaskWork<CTWork_WaitIcon>(task, [task](CTWork_WaitIcon& icon) {
    // A hidden icon keeps its frame and elapsed time, and goes on from there when shown again.
    if (task->IsVisible()) icon.Advance(g_GameClock.GetClampedStep());
    return S_OK;
  });
}

HRESULT FindIcon(CTaskInfo* task, CTWork_WaitIcon** work) {
  KP_RETURN_IF_FAILED(GetTaskWork(task, work));
  return S_OK;
}

}  // namespace

HRESULT CreateWaitIcon(CTaskInfo** out, CTaskInfo* parent, const DWORD* priorities) {
  KP_FAIL_IF(priorities == nullptr, E_INVALIDARG);
  CTaskInfo* task = nullptr;
  CTWork_WaitIcon* work = CreateWorkTask<CTWork_WaitIcon>(out, "CTWork_WaitIcon", &task);
  if (work == nullptr) {
    if (out) *out = nullptr;
    return E_FAIL;
  }
  SetupWindowTask(task, priorities[0], priorities[1], &WaitIconMove,
                  &DrawTaskWork<CTWork_WaitIcon>);
  LinkTask(parent, task, 1);
  const HRESULT hr = work->Init(task);
  if (FAILED(hr)) {
    LOG_HR(hr);
    task->Stop();
    return hr;
  }
  return S_OK;
}

HRESULT WaitIconSetDef(CTaskInfo* task, const SSkinWaitIcon* icon,
                       AdvWindow::CSkinVTextureList* textures, INT x, INT y) {
  CTWork_WaitIcon* work = nullptr;
  HRESULT hr = FindIcon(task, &work);
  if (FAILED(hr)) return hr;
  hr = work->SetDef(icon, textures);
  // The position changes only once the record is accepted, so a failure leaves the old icon in its
  // old place.
  if (SUCCEEDED(hr)) hr = work->SetPosition(x, y);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT WaitIconSetPosition(CTaskInfo* task, INT x, INT y) {
  CTWork_WaitIcon* work = nullptr;
  const HRESULT hr = FindIcon(task, &work);
  if (FAILED(hr)) return hr;
  return work->SetPosition(x, y);
}

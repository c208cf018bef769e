/*
 * Shows a captured picture as a full-screen background through a task whose draw procedure does
 * the work and whose move procedure does nothing. CreateInterruptBgTask checks the texture, gives
 * the task its work, fills that in and only then links the task, so the draw procedure finds
 * complete data. The texture is borrowed: the work holds only a pointer to it.
 */
#include "Common/Tasks/InterruptBg.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Guard.h"

namespace {

TaskResult InterruptBgDraw(CTaskInfo* task) {
  CTWork_InterruptBg* work = nullptr;
  KP_FAIL_IF(FAILED(GetTaskWork(task, &work)) || work == nullptr, TaskResult::Error);
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  // Without a scene the picture is skipped for this frame, which is not treated as fatal; EndScene
  // is not called, as no scene was begun.
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  const RECT source{0, 0, work->width, work->height};
  const HRESULT hr = DrawSprite(&g_Graphics, nullptr, work->x, work->y, work->texture, &source,
                                0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 255, 0);
  // The scene is ended before the failure is reported, so that the device is
  // left in a state the rest of the frame can use.
  g_Graphics.EndScene();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

}  // namespace

HRESULT CreateInterruptBgTask(CTaskInfo** slot, CTaskInfo* parent, CTexture* texture) {
  KP_FAIL_IF(texture == nullptr || GsGetWidth(texture) == 0, E_INVALIDARG);
  CTaskInfo* task = CreateTask(KP_HERE, slot, "");
  CTaskWorkAlloc<CTWork_InterruptBg> allocator;
  CTWork_InterruptBg* work = nullptr;
  if (task != nullptr &&
      SetupTaskWork(task, &ReleaseTaskWork, &allocator, "CTWork_InterruptBg") != nullptr) {
    GetTaskWork(task, &work);
  }
  if (work == nullptr) {
    LOG_ERROR_HERE();
    // This also covers a task already in the slot whose work is of another class: it is released
    // as well.
    if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  work->texture = texture;
  work->x = 0;
  work->y = 0;
  work->width = static_cast<INT32>(g_Graphics.GetScreenWidth());
  work->height = static_cast<INT32>(g_Graphics.GetScreenHeight());
  task->SetPriority(kInterruptBgMovePriority);
  SetTaskDrawPriority(task, kInterruptBgDrawPriority);
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  SetTaskDrawProcedure(task, &InterruptBgDraw, nullptr);
  task->Show();
  ShowTaskIfAny(task);
  LinkTask(parent, task, 1);
  return S_OK;
}

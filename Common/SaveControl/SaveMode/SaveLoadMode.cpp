/*
 * Opens the save and load screen and keeps the captured pictures that a save works from. Both
 * starters go through StartScreen, which builds a task with its work and makes it the pending
 * root, and then ask for the ending frame to be copied into that work's texture. A save also needs
 * the frame as a surface; this surface, its mosaic areas and the two thumbnail surfaces are
 * globals here, reached through the getters. A start needs the task controller and no other
 * pending root.
 */
#include "Common/SaveControl/SaveMode/SaveLoadMode.h"

#include <algorithm>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/SaveControl/SaveMode/SaveLoadInter.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr UINT kScreenWidth = 1024;
constexpr UINT kScreenHeight = 576;
constexpr UINT kMosaicAreas = 20;

CSSurface g_thumbnailSource;
CEsMosaicArea g_mosaicAreas;
CSSurface g_largeThumbnail;
CSSurface g_smallThumbnail;

// The smallest power of two that covers the longer screen side: 1 doubles up to 1024, which
// already holds 1024 x 576.
UINT CaptureEdge() {
  UINT edge = 1;
  while (edge < std::max(kScreenWidth, kScreenHeight)) edge <<= 1;
  return edge;
}

// Creates the screen task with its work and hands it over as the pending root.
HRESULT StartScreen(CTaskInfo** slot, TaskProcedure setup, CTWork_SaveLoadInter** outWork) {
  CTaskController* controller = GetTaskController();
  KP_FAIL_IF(controller == nullptr, KP_E_NOT_READY_THREAD);
  KP_FAIL_IF(controller->GetPendingRoot() != nullptr, KP_E_BUSY);
  CTaskInfo* task = CreateTask(KP_HERE, slot, "");
  CTaskWorkAlloc<CTWork_SaveLoadInter> allocator;
  CTWork_SaveLoadInter* work = nullptr;
  if (task != nullptr &&
      SetupTaskWork(task, &ReleaseTaskWork, &allocator, "CTWork_SaveLoadInter") != nullptr)
    FindTaskWork(task, &work);
  // A null work stands for any of three failures: no task, no work set up, or the work not found
  // on the task.
  if (work == nullptr) {
    LOG_ERROR_HERE();
    if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  task->SetPriority(0);
  SetTaskDrawPriority(task, 0);
  SetTaskProcedure(task, setup, nullptr);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  // Handed over last, once priority and procedures are set, so the controller never holds a
  // half-prepared root.
  SetPendingRootTask(task);
  *outWork = work;
  return S_OK;
}

// The frame that ends now is copied into the work's capture texture.
HRESULT PrepareBackground(CTWork_SaveLoadInter* work) {
  // The frame is copied in the back buffer's format.
  KP_RETURN_IF_FAILED(
      work->captureTexture.Create(&g_Graphics, CaptureEdge(), g_Graphics.GetBackBufferFormat()));
  // The controller gets the texture's address for a copy made later, so the texture is a member of
  // the work and not a local.
  KP_RETURN_IF_FAILED(GetTaskController()->AddTextureCapture(&work->captureTexture, nullptr));
  return S_OK;
}

}  // namespace

HRESULT StartSaveLoadMode(CTaskInfo** slot, bool pointerMode, bool capture) {
  CTWork_SaveLoadInter* work = nullptr;
  KP_RETURN_IF_FAILED(StartScreen(slot, &SaveModeSetupMove, &work));
  work->pointerMode = pointerMode ? 1 : 0;
  KP_RETURN_IF_FAILED(PrepareBackground(work));
  // Without capture, a thumbnail source from an earlier request stays as it is.
  if (capture) KP_RETURN_IF_FAILED(CaptureScreenForSave());
  return S_OK;
}

HRESULT StartSaveLoadModeForResult(CTaskInfo** slot, LONG* result, bool pointerMode) {
  KP_FAIL_IF(result == nullptr, E_INVALIDARG);
  CTWork_SaveLoadInter* work = nullptr;
  KP_RETURN_IF_FAILED(StartScreen(slot, &LoadModeSetupMove, &work));
  // Reached only once the screen has started: a refused start leaves the caller's *result
  // untouched.
  work->result = result;
  *result = -1;
  work->pointerMode = pointerMode ? 1 : 0;
  KP_RETURN_IF_FAILED(PrepareBackground(work));
  return S_OK;
}

HRESULT CaptureScreenForSave() {
  KP_RETURN_IF_FAILED(g_thumbnailSource.Create(&g_Graphics, kScreenWidth, kScreenHeight,
                                               g_Graphics.GetBackBufferFormat()));
  // Unlike the calls around it, this one is tested against zero, not with FAILED.
  KP_FAIL_IF(g_mosaicAreas.Create(kMosaicAreas, kScreenWidth, kScreenHeight) != 0, E_FAIL);
  CTaskController* controller = GetTaskController();
  KP_FAIL_IF(controller == nullptr, KP_E_NOT_READY_THREAD);
  KP_RETURN_IF_FAILED(controller->AddSurfaceCapture(&g_thumbnailSource, &g_mosaicAreas));
  return S_OK;
}

CSSurface* GetSaveThumbnailSource() {
  // A width of zero is how a surface that was not created is told apart.
  return g_thumbnailSource.GsGetWidth() != 0 ? &g_thumbnailSource : nullptr;
}
CEsMosaicArea* GetSaveMosaicAreas() { return &g_mosaicAreas; }
CSSurface* GetSaveThumbnail(bool large) { return large ? &g_largeThumbnail : &g_smallThumbnail; }
void ReleaseSaveThumbnailSource() { g_thumbnailSource.Release(); }
void ReleaseSaveThumbnails() {
  g_largeThumbnail.Release();
  g_smallThumbnail.Release();
}

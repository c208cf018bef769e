/*
 * Passes a picture of the drawn frame from the render target to one requester at a time.
 * RequestScreenCapture registers the requester, the move procedure sees it and shows the task,
 * CaptureTaskDraw copies the render target into a surface, and ReceiveScreenCapture copies that
 * surface into the requester's texture and uploads it. The requester pointer in the work is the
 * state of the exchange: set, it refuses further requests; cleared by the take, it sends the task
 * back to hiding and waiting.
 */
#include "Common/SaveControl/CaptureTask.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SurfaceCopy.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/EffectControl/Transition/TransManager.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "d3dx9/D3DX9.h"

namespace {

TWork_CCapture* CaptureWorkOf(CTaskInfo* task) {
  TWork_CCapture* work = nullptr;
  if (task == nullptr || FAILED(GetTaskWork(task, &work))) return nullptr;
  return work;
}

// The capture into the video texture of the holder.
void UploadToHolder(CSTexture* target, CVTexture** holder) {
  // An existing video texture was linked to its source at an earlier take, so refreshing it is
  // enough and the target is not looked at.
  if (*holder != nullptr) {
    KP_LOG_IF_FAILED((*holder)->Update(true));
    return;
  }
  KP_FAIL_IF(target == nullptr || target->GetD3DTexture() == nullptr);
  D3DSURFACE_DESC desc{};
  HRESULT hr = target->GetLevelDesc(&desc);
  if (SUCCEEDED(hr))
    hr = g_Graphics.CreateTexture(holder, target->GsGetWidth(), 1, desc.Format, false, "UnKnown");
  if (SUCCEEDED(hr)) hr = (*holder)->SetSource(target);
  if (FAILED(hr)) LOG_HR(hr);
}

}  // namespace

TWork_CCapture::~TWork_CCapture() { DropCapture(); }

// The capture may be the task's own surface or the shared one, so both are given up. Ownership is
// tested first because the shared surface may belong to another transition.
void TWork_CCapture::DropCapture() {
  m_ownCapture.Release();
  if (g_TransManager.GetSharedSurfaceOwner() == this) g_TransManager.ReleaseSharedSurface(this);
  m_capture = nullptr;
}

TaskResult CaptureTaskWaitRequest(CTaskInfo* task) {
  TWork_CCapture* work = CaptureWorkOf(task);
  if (work == nullptr) return TaskResult::Error;
  if (work->GetRequester() != nullptr) {
    task->Show();
    // The last argument is the procedure that TaskReturnToSaved goes back to once the picture has
    // been taken.
    SetTaskProcedure(task, &CaptureTaskWaitTake, &CaptureTaskWaitRequest);
  }
  return TaskResult::Continue;
}

TaskResult CaptureTaskWaitTake(CTaskInfo* task) {
  TWork_CCapture* work = CaptureWorkOf(task);
  if (work == nullptr) return TaskResult::Error;
  if (work->GetRequester() == nullptr) {
    task->Hide();
    return TaskReturnToSaved(task);
  }
  return TaskResult::Continue;
}

TaskResult CaptureTaskDraw(CTaskInfo* task) {
  TWork_CCapture* work = CaptureWorkOf(task);
  if (work == nullptr) return TaskResult::Error;
  HRESULT hr = g_Graphics.BeginScene();
  // A scene that cannot begin costs only this pass: the task goes on and m_capture keeps its
  // earlier value.
  KP_FAIL_IF_FAILED(hr, TaskResult::Continue);
  CSurface* capture = g_TransManager.AcquireSharedSurface(work);
  if (capture == nullptr) {
    // The own surface is made only when the shared one is refused, and it is reused by later
    // passes until DropCapture releases it.
    if (work->m_ownCapture.GetD3DSurface() == nullptr) {
      hr = work->m_ownCapture.Create(&g_Graphics, g_Graphics.GetScreenWidth(),
                                     g_Graphics.GetScreenHeight(), D3DFMT_UNKNOWN);
      if (FAILED(hr)) LOG_HR(hr);
    }
    if (work->m_ownCapture.GetD3DSurface() != nullptr) capture = &work->m_ownCapture;
  }
  work->m_capture = capture;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  if (capture != nullptr && device != nullptr) {
    IDirect3DSurface9* renderTarget = nullptr;
    hr = device->GetRenderTarget(0, &renderTarget);
    if (SUCCEEDED(hr)) {
      hr = D3DXLoadSurfaceFromSurface(capture->GetD3DSurface(), nullptr, nullptr, renderTarget,
                                      nullptr, nullptr, D3DX_FILTER_NONE, 0);
      // GetRenderTarget added a reference, which must be given back whether or not the copy
      // worked.
      renderTarget->Release();
    }
    if (FAILED(hr)) LOG_HR(hr);
  }
  KP_LOG_IF_FAILED(g_Graphics.EndScene());
  return TaskResult::Continue;
}

HRESULT CreateCaptureTask(CTaskInfo** slot, CTaskInfo* task) {
  KP_FAIL_IF(slot == nullptr || task == nullptr, E_INVALIDARG);
  CTaskWorkAlloc<TWork_CCapture> allocator;
  CTaskInfo* capture = CreateTask(KP_HERE, slot, "");
  if (capture == nullptr ||
      SetupTaskWork(capture, &StopTaskAndDeleteWork, &allocator, "TWork_CCapture") == nullptr) {
    LOG_ERROR_HERE();
    // A task whose work could not be set up is released here, so no half-made capture task is
    // linked below.
    if (capture != nullptr) ReleaseTask(capture, __FILE__, __LINE__);
    return E_FAIL;
  }
  capture->SetPriority(kCaptureTaskMovePriority);
  SetTaskProcedure(capture, &CaptureTaskWaitRequest, nullptr);
  SetTaskDrawPriority(capture, kCaptureTaskDrawPriority);
  SetTaskDrawProcedure(capture, &CaptureTaskDraw, nullptr);
  LinkTask(task->GetParent(), capture, 0);
  return S_OK;
}

int RequestScreenCapture(CTaskInfo* captureTask, CTaskInfo* requester, CSTexture* target) {
  TWork_CCapture* work = CaptureWorkOf(captureTask);
  if (work == nullptr || requester == nullptr || work->m_requester != nullptr) return 0;
  work->m_requester = requester;
  work->m_target = target;
  return 1;
}

int ReceiveScreenCapture(CTaskInfo* captureTask, CTaskInfo* requester, CVTexture** holder) {
  TWork_CCapture* work = CaptureWorkOf(captureTask);
  if (work == nullptr || holder == nullptr || requester == nullptr ||
      work->m_requester != requester) {
    return 1;
  }
  // Cleared before the steps that can fail, so a failed take still ends the request and the task
  // can accept another.
  work->m_requester = nullptr;
  CSTexture* target = work->m_target;
  bool ready = target != nullptr;
  if (ready && *holder == nullptr) {
    const HRESULT hr = target->Create(&g_Graphics, g_TransManager.GetTextureEdge(), D3DFMT_UNKNOWN);
    if (FAILED(hr)) {
      LOG_HR(hr);
      ready = false;
    }
  }
  // Without a drawn capture the target keeps its contents, and the upload below still runs.
  if (ready && work->m_capture != nullptr) {
    IDirect3DSurface9* level = nullptr;
    if (target->GetD3DTexture() == nullptr ||
        FAILED(target->GetD3DTexture()->GetSurfaceLevel(0, &level)) || level == nullptr) {
      LOG_ERROR_HERE();
    } else {
      KP_LOG_IF_FAILED(CopySurfaceRect(level, 0, 0, work->m_capture->GetD3DSurface(), nullptr));
      level->Release();
    }
  }
  // This must follow the copy, because it releases the surface the copy reads from.
  work->DropCapture();
  if (ready) UploadToHolder(target, holder);
  return 0;
}

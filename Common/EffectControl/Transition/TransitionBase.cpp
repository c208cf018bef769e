/*
 * Starts and ends screen transitions and carries the picture of the old screen from the back
 * buffer into a texture. BeginTransitionTask releases a stopped predecessor in the slot, creates
 * the task and installs two first procedures ahead of the kind's own. The capture draw copies the
 * screen into a surface, and the first move copies that surface into the work's picture, so the
 * draw has to come before the move for the old screen to appear. The manager lends a shared
 * surface and keeps a spare picture; the work gives both back in its destructor at the latest.
 */
#include "Common/EffectControl/Transition/TransitionBase.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SurfaceCopy.h"
#include "Common/EffectControl/Transition/TransManager.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

CTWork_TransitionBase::~CTWork_TransitionBase() {
  // m_captured owns nothing: it points to the surface of m_ownCapture or to the manager's shared
  // one, so it is cleared before either is given up.
  m_captured = nullptr;
  m_ownCapture.Release();
  // m_manager is still null when SetupTransitionTask never got that far; the picture then simply
  // goes with the work. m_copied travels with the picture so that its next user knows which part
  // may hold old pixels.
  if (m_manager) {
    m_manager->ReleaseSharedSurface(this);
    m_manager->KeepSparePicture(std::move(m_picture), m_copied);
    m_manager = nullptr;
  }
}

CVTexture* CTWork_TransitionBase::GetPicture() {
  KP_FAIL_IF(!m_manager, nullptr);
  return m_manager->GetPictureTexture(m_picture.get());
}

DWORD TransitionFrameStep() { return g_GameClock.GetClampedStep(); }

HRESULT EndPreviousTransition(CTaskInfo** slot) {
  // An empty slot is a normal start and counts as success.
  if (!slot || !*slot) return S_OK;
  CTWork_TransitionBase* work = nullptr;
  HRESULT hr = GetTaskWork(*slot, &work);
  if (FAILED(hr)) return LOG_HR(hr);
  KP_FAIL_IF((*slot)->IsActive(), KP_E_BUSY);
  (*slot)->RunReleaseProcedure();
  return S_OK;
}

HRESULT SetupTransitionTask(CTaskInfo* task, const char* name, TaskProcedure move,
                            TaskProcedure draw) {
  CTWork_TransitionBase* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) return LOG_HR(hr);
  work->m_kindName = name ? name : "";
  work->m_captured = nullptr;
  // From here on the destructor hands the surface and the picture back to the manager. Both first
  // procedures return an error while this is null.
  work->m_manager = &g_TransManager;
  task->SetPriority(kTransitionMovePriority);
  SetTaskProcedure(task, &TransitionFirstMove, move);
  SetTaskDrawProcedure(task, &TransitionCaptureDraw, draw);
  task->SetLostDeviceHandler(&TransitionDeviceLostHook);
  task->SetResetDeviceHandler(&TransitionDeviceResetHook);
  return S_OK;
}

HRESULT BeginTransitionTask(CTaskInfo** slot, ITaskWorkAlloc* allocator, const char* className,
                            const char* name, TaskProcedure move, TaskProcedure draw,
                            DWORD drawPriority, CTaskInfo** outTask) {
  KP_FAIL_IF(!slot, E_INVALIDARG);
  HRESULT hr = EndPreviousTransition(slot);
  if (FAILED(hr)) return LOG_HR(hr);
  CTaskInfo* task = CreateTask(KP_HERE, slot, "");
  // A failure from here on releases the new task again, and *outTask is written only on success.
  if (!task || !SetupTaskWork(task, &ReleaseTaskWork, allocator, className)) {
    LOG_ERROR_HERE();
    if (task) ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  hr = SetupTransitionTask(task, name, move, draw);
  if (FAILED(hr)) {
    LOG_HR(hr);
    ReleaseTask(task, __FILE__, __LINE__);
    return hr;
  }
  task->Show();
  SetTaskDrawPriority(task, drawPriority);
  *outTask = task;
  return S_OK;
}

void StopTransitionTask(CTaskInfo* task) {
  if (!task) return;
  CTWork_TransitionBase* work = nullptr;
  // The lookup serves as a check only: a task whose transition work is not found is not stopped.
  HRESULT hr = FindTaskWork(task, &work);
  KP_FAIL_IF_FAILED(hr);
  StopTaskIfAny(task);
}

bool TransitionDeviceLostHook(CTaskInfo* task) {
  StopTransitionTask(task);
  return true;
}

// Does nothing, since TransitionDeviceLostHook, installed next to it, is what ends a transition
// when the device is lost.
bool TransitionDeviceResetHook(CTaskInfo*) { return true; }

TaskResult TransitionCaptureDraw(CTaskInfo* task) {
  CTWork_TransitionBase* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  KP_FAIL_IF(!work->m_manager, TaskResult::Error);
  // Requested before the early exits, so a frame that captures nothing still asks for the reset.
  RequestClockReset();
  const DWORD mode = GetControllerDrawMode();
  // Leaving here or after a failed BeginScene keeps m_captured null; TransitionFirstMove then has
  // nothing to copy and the picture ends up transparent black.
  if (mode > 1) return TaskResult::Continue;
  hr = g_Graphics.BeginScene();
  KP_FAIL_IF_FAILED(hr, TaskResult::Continue);
  IDirect3DSurface9* target = GsGetD3DObject(work->m_manager->AcquireSharedSurface(work));
  if (!target) {
    hr = work->m_ownCapture.Create(&g_Graphics, g_Graphics.GetScreenWidth(),
                                   g_Graphics.GetScreenHeight(), g_Graphics.GetBackBufferFormat());
    // Failures after BeginScene are logged without returning, so that control still reaches
    // EndScene.
    if (FAILED(hr)) LOG_HR(hr);
    target = work->m_ownCapture.GetD3DSurface();
  }
  if (target) {
    hr = g_Graphics.LoadScreenToSurface(target);
    if (FAILED(hr)) LOG_HR(hr);
  }
  work->m_captured = target;
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

namespace {

// Clears the picture to transparent black outside the copied rectangle at its
// top-left corner (all of it when nothing was copied).
HRESULT ClearOutside(CSTexture* picture, const RECT& copied) {
  if (copied.right <= 0 || copied.bottom <= 0) return FillTextureRect(picture, 0, 0, nullptr);
  // The width stands for both sides because pictures are created from a single edge length. With
  // edge 1024 and an 800 x 600 copy the strips are (800, 0)-(1024, 600) and (0, 600)-(1024, 1024),
  // which touch without overlapping; a 1024 x 576 copy needs only the lower one.
  const LONG edge = static_cast<LONG>(picture->GsGetWidth());
  HRESULT hr = S_OK;
  if (copied.right < edge) {
    const RECT right{copied.right, 0, edge, copied.bottom};
    hr = FillTextureRect(picture, 0, 0, &right);
  }
  if (SUCCEEDED(hr) && copied.bottom < edge) {
    const RECT below{0, copied.bottom, edge, edge};
    hr = FillTextureRect(picture, 0, 0, &below);
  }
  return hr;
}

}  // namespace

TaskResult TransitionFirstMove(CTaskInfo* task) {
  CTWork_TransitionBase* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  KP_FAIL_IF(!work->m_manager, TaskResult::Error);
  SetTaskProcedure(task, nullptr, nullptr);
  SetTaskDrawProcedure(task, nullptr, nullptr);
  // A released transition's picture of the same size and format is reused:
  // the copy and the clear below write every texel of it that may differ.
  const UINT edge = work->m_manager->GetTextureEdge();
  const D3DFORMAT format = g_Graphics.GetTextureFormat();
  RECT spareCopied{0, 0, 0, 0};
  bool reused = false;
  if (std::unique_ptr<CSTexture> spare =
          work->m_manager->TakeSparePicture(edge, format, &spareCopied)) {
    work->m_picture = std::move(spare);
    reused = true;
  } else {
    hr = work->m_picture->Create(&g_Graphics, edge, format);
    if (FAILED(hr)) LOG_HR(hr);
  }
  CSTexture* picture = work->m_picture.get();
  if (picture->GetD3DTexture()) {
    RECT copied{0, 0, 0, 0};
    IDirect3DSurface9* level = nullptr;
    hr = picture->GetD3DTexture()->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) {
      LOG_HR(hr);
    } else {
      D3DSURFACE_DESC desc;
      if (!work->m_captured) {
        hr = E_INVALIDARG;
      } else if (SUCCEEDED(hr = work->m_captured->GetDesc(&desc))) {
        hr = CopySurfaceRect(level, 0, 0, work->m_captured, nullptr);
        if (SUCCEEDED(hr))
          copied = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
      }
      if (FAILED(hr)) LOG_HR(hr);
      // Both capture surfaces are given up whether or not the copy worked, so the shared one does
      // not stay held for the rest of the transition.
      work->m_ownCapture.Release();
      work->m_manager->ReleaseSharedSurface(work);
      work->m_captured = nullptr;
      // Returns the reference that GetSurfaceLevel added.
      level->Release();
    }
    // A picture that no capture reaches shows the new screen, never old memory.
    // A reused one is transparent black already outside its last copy: when
    // this copy covers that, nothing is left to clear.
    const bool clear =
        !reused || spareCopied.right > copied.right || spareCopied.bottom > copied.bottom;
    // If the spare's copy and this one are both 1024 x 576, nothing is cleared. If this copy
    // failed, copied is empty, 1024 > 0 holds and the whole picture is cleared.
    hr = clear ? ClearOutside(picture, copied) : S_OK;
    if (FAILED(hr)) {
      // Dropped rather than shown with whatever it held before.
      LOG_HR(hr);
      picture->Release();
      copied = RECT{0, 0, 0, 0};
    }
    // The destructor passes this on with the picture, and a later first move receives it as
    // spareCopied.
    work->m_copied = copied;
  }
  RequestClockReset();
  return TaskResult::Continue;
}

/*
 * Starts a sub-part by queuing a newly created task as the pending root, on the main thread alone
 * and while no other root waits.
 */
#include "Common/TaskSystem/BootInter.h"

#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Log.h"

HRESULT IBootInter::Boot() {
  CTaskController* controller = GetTaskController();
  if (controller == nullptr || !IsMainThread()) {
    return LogHResult(KP_E_NOT_READY_THREAD, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  // Tested before CreateTask, so a refused boot leaves no task behind.
  if (controller->GetPendingRoot() != nullptr) {
    return LogHResult(KP_E_BUSY, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  CTaskInfo* task = nullptr;
  const HRESULT hr = CreateTask(&task);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (task == nullptr) return LogHResult(KP_E_NO_TASK, KP_HERE, LOG_LEVEL_ERROR, "error");
  SetPendingRootTask(task);
  return S_OK;
}

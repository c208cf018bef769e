#include "Common/SaveControl/SaveMode/SaveLoadMode.h"

#include "Lib/app/Log.h"

HRESULT StartSaveLoadMode(CTaskInfo**, bool, bool) {
  return LogHResult(E_NOTIMPL, KP_HERE, LOG_LEVEL_ERROR, "error");
}

HRESULT StartSaveLoadModeForResult(CTaskInfo**, LONG* result, bool) {
  if (result != nullptr) *result = -1;
  return LogHResult(E_NOTIMPL, KP_HERE, LOG_LEVEL_ERROR, "error");
}

HRESULT CaptureScreenForSave() { return LogHResult(E_NOTIMPL, KP_HERE, LOG_LEVEL_ERROR, "error"); }

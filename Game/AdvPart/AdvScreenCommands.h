// The adventure's multi-screen commands: which of the two screen layers new
// objects go to, the fade from one layer to the other, and its wait.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymScreenSwap(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 398, 399
HRESULT KymScreenSwitch(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 400
HRESULT KymScreenSwitchWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 401

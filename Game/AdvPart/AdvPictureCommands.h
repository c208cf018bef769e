// The adventure's character-picture commands: up to ten character pictures
// shown, replaced or hidden at once or under one cross-fade, all of them
// removed, an object switched to character-picture placement, and the
// anchor word of the scene state.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymObjectBustupMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 146
HRESULT KymBustupSet(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 151
HRESULT KymBustupClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);       // 152
HRESULT KymBustupAlign(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);       // 153

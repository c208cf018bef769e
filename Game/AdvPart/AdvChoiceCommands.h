// The adventure's choice commands: up to six choices in the choice window,
// the pick handed to the scenario as "rv" (1-based, counted over all the
// command's choices, shown or left out).
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymChoice(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);           // 100
HRESULT KymChoiceWithUsage(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 101

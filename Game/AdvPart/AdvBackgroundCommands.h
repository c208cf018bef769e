// The adventure's background commands: the background set (a main picture
// and an overlay), one background picture with full control, and a
// background colour fill.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymBackgroundSet(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 97
HRESULT KymBackgroundPicture(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 98
HRESULT KymBackgroundColour(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);   // 99

// Background 1 shows the picture (layer 1, priority 0, marked as a CG seen)
// and waits for it to load; "error" with the picture on failure.
HRESULT ShowBackgroundOneAndLoad(DWORD picture);

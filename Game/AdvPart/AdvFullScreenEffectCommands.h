// The full-screen shows of the game-level commands: a full-screen picture
// sequence that then makes its last picture the background (and clears the
// character pictures), and a scroll across a picture pair that then shows a
// background. Each keeps a command work while it runs.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymFullAnm(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);   // 354
HRESULT KymFeScroll(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 370

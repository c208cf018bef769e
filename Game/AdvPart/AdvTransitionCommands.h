// The adventure's transition and scene-reset commands: a screen transition
// from a capture of the screen to the scene the following commands build,
// its wait, and three resets that fade to a colour and then clear the whole
// scene, leaving background 1 as a plain colour fill.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymTransition(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);       // 124
HRESULT KymTransitionWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);   // 125
HRESULT KymSceneResetFade(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);   // 126
HRESULT KymSceneResetWhite(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 128
HRESULT KymSceneResetColor(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 130
// Codes 127, 129 and 131: reserved, "error" and E_NOTIMPL.
HRESULT KymSceneResetReserved(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);

// The 3D-object commands: the adventure's wed object (its 3D scene) shown,
// waited for, hidden and ended, its camera moved, and its key-frame
// sub-animation played, waited for and stopped.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymObject3DShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);               // 154
HRESULT KymObject3DWaitLoad(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);           // 155
HRESULT KymObject3DSetVisible(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 156
HRESULT KymObject3DEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);                // 157
HRESULT KymObject3DSetCameraPosition(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 158
HRESULT KymObject3DSetCameraLookAt(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);    // 159
HRESULT KymObject3DSetCameraFov(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);       // 160
HRESULT KymObject3DPlayAnimation(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 161
HRESULT KymObject3DWaitAnimation(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 162
HRESULT KymObject3DReserved(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);       // 163, 164
HRESULT KymObject3DStopAnimation(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 165

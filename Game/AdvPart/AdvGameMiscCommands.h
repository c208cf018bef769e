// Small game-level commands: halt, variable fill, the per-play values, the
// register of viewed pictures, a reserved code and a sprite with a touch area.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymHalt(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);             // 335
HRESULT KymVarFill(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);          // 339
HRESULT KymSaveValueSet(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 367
HRESULT KymSaveValueGet(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 368
HRESULT KymRegExtraCG(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);       // 369
HRESULT KymReserved375(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 375
HRESULT KymSpriteButtonAdd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 408

// The game-level fades and moment effects: a black fade at one of two
// drawing levels in the adventure's game-level slot, its wait and its
// removal, and the short full-screen moment effects that use the same slot.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymFadeIn(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);            // 336
HRESULT KymFadeOut(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);           // 337
HRESULT KymFadeClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 338, 373
HRESULT KymMomentEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 347
HRESULT KymMomentEffectStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 348
HRESULT KymFadeInTop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 371
HRESULT KymFadeOutTop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 372

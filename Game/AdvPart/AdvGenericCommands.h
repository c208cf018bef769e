// The adventure's generic commands: the save title and its stack, the scene
// value, setting and replay queries into "rv", memory-scene and mode flags of
// the global save, the end of replay or of the adventure, and restore points.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymSaveTitle(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 55
HRESULT KymPushSaveTitle(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);    // 56
HRESULT KymPopSaveTitle(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 57
HRESULT KymClearSaveTitles(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 58
HRESULT KymSceneValue(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);       // 59
HRESULT KymSettingQuery(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 107
// Clears the scene, sounds, windows and tray and runs the staff roll alone;
// the command ends once the roll has ended and the resources are back.
HRESULT KymStaffRoll(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 166
HRESULT KymMemoryUnlock(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 168
HRESULT KymEndOfReplay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);   // 169
HRESULT KymReplayQuery(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);   // 170
HRESULT KymEndAdventure(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 171
HRESULT KymModeFlag(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 317
// Sets the restore point and writes the restore-point save (file 3000).
HRESULT KymRestorePoint(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 313

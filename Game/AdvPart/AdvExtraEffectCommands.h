// The extra-effect commands: the one full-screen effect of the adventure's
// extra-effect slot is started by kind, faded out, ended, halted, played,
// and the pentagram, basin, light ball, wave and raster are started, ended
// and waited for.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymPentagramPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 342
HRESULT KymEffectFadeOutWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 343
HRESULT KymEffectFadeOut(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 344
HRESULT KymEffectStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 345
HRESULT KymEffectPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 346
HRESULT KymLightBallStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 355
HRESULT KymLightBallEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);       // 356
HRESULT KymEffectHalt(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 357
HRESULT KymWaveStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);          // 358
HRESULT KymWaveEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);            // 359
HRESULT KymRasterStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 360
HRESULT KymRasterEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);          // 361
HRESULT KymBasinStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 363
HRESULT KymEffectEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);          // 364

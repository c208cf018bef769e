// The extra-effect commands: the one full-screen effect of the adventure's
// extra-effect slot is started by kind, faded out, ended, halted, played,
// the pentagram, basin, light ball, wave, raster and leaves are started,
// ended and waited for, and the overlay animation is made, started and faded
// out.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymPentagramPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 342
HRESULT KymEffectFadeOutWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 343
HRESULT KymEffectFadeOut(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 344
HRESULT KymEffectStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 345
HRESULT KymEffectPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 346
HRESULT KymAnimeStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 349
HRESULT KymAnimeWaitReady(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 350
HRESULT KymAnimeTrigger(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);       // 351
HRESULT KymAnimeFadeOutWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);   // 352
HRESULT KymAnimeFadeOut(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);       // 353
HRESULT KymLightBallStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);     // 355
HRESULT KymLightBallEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);       // 356
HRESULT KymEffectHalt(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 357
HRESULT KymWaveStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);          // 358
HRESULT KymWaveEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);            // 359
HRESULT KymRasterStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 360
HRESULT KymRasterEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);          // 361
HRESULT KymLeafPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);           // 362
HRESULT KymBasinStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 363
HRESULT KymEffectEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);          // 364

// The adventure's screen-effect commands: vibrate, flash, surprise, shake,
// focus lines and the smooth blur are started, stopped and waited for. One
// effect of each kind runs at a time, in its task slot of the adventure; the
// endless ones are remembered in the adventure's restore records so that a
// load makes them again.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymVibrateSimple(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);           // 108
HRESULT KymVibrate(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);                 // 109
HRESULT KymVibrateStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);             // 110
HRESULT KymFlashSimple(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);             // 111
HRESULT KymFlash(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);                   // 112
HRESULT KymSurprise(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);                // 113
HRESULT KymShakeSimple(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);             // 115
HRESULT KymShake(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);                   // 116
HRESULT KymShakeStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);               // 117
HRESULT KymConcentratedLinePreset(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 118
HRESULT KymConcentratedLine(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 119
HRESULT KymConcentratedLineStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);    // 120
HRESULT KymEffectWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);              // 123
HRESULT KymSmoothSimple(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);            // 268
HRESULT KymSmooth(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);                  // 269
HRESULT KymSmoothCheck(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);             // 270
HRESULT KymSmoothStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);              // 271
// Codes 114, 121 and 122: E_NOTIMPL, without a log line.
HRESULT KymScreenEffectReserved(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);
